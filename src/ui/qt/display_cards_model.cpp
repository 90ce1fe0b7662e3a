#include "ui/qt/display_cards_model.h"

namespace quorrel::ui {

int DisplayCardsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant DisplayCardsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || role < displayID || role > kLastRole) return {};
  return cards_[std::size_t(index.row())][std::size_t(role - displayID)];
}

QHash<int, QByteArray> DisplayCardsModel::roleNames() const {
  return {{displayID, "displayID"},         {name, "name"},
          {subtitle, "subtitle"},           {icon, "icon"},
          {iconColor, "iconColor"},         {badge, "badge"},
          {badgeColor, "badgeColor"},       {badgeFill, "badgeFill"},
          {sliderMinimum, "sliderMinimum"}, {sliderMaximum, "sliderMaximum"},
          {sliderValue, "sliderValue"},     {sliderTint, "sliderTint"},
          {percent, "percent"},             {presets, "presets"},
          {combinedRangeLabel, "combinedRangeLabel"}, {combinedRangeOn, "combinedRangeOn"},
          {accessLine, "accessLine"}};
}

void DisplayCardsModel::update(std::vector<Card> cards) {
  const std::size_t kept = std::min(cards.size(), cards_.size());
  for (std::size_t row = 0; row < kept; ++row) {
    QList<int> changed;
    for (int role = displayID; role <= kLastRole; ++role) {
      const std::size_t i = std::size_t(role - displayID);
      if (cards_[row][i] != cards[row][i]) changed.append(role);
    }
    if (changed.isEmpty()) continue;
    cards_[row] = std::move(cards[row]);
    const QModelIndex at = index(static_cast<int>(row));
    emit dataChanged(at, at, changed);
  }
  if (cards.size() > cards_.size()) {
    beginInsertRows({}, static_cast<int>(cards_.size()), static_cast<int>(cards.size()) - 1);
    for (std::size_t row = kept; row < cards.size(); ++row) cards_.push_back(std::move(cards[row]));
    endInsertRows();
  } else if (cards.size() < cards_.size()) {
    beginRemoveRows({}, static_cast<int>(cards.size()), static_cast<int>(cards_.size()) - 1);
    cards_.resize(cards.size());
    endRemoveRows();
  }
}

}  // namespace quorrel::ui
