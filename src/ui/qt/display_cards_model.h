#pragma once

#include <QAbstractListModel>
#include <QVariant>
#include <vector>

namespace quorrel::ui {

// The display cards of the popover as a list model, one row per card with one role per field.
// Rows are keyed by position: `update` compares the new cards with the shown ones and announces
// only the rows and roles that changed, so a slider step on one display changes one card's
// slider value and percentage and leaves the other cards alone. Main thread only.
class DisplayCardsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The roles in the order of a card's values.
  enum Role {
    displayID = Qt::UserRole + 1,
    name,
    subtitle,
    icon,
    iconColor,
    badge,
    badgeColor,
    badgeFill,
    sliderMinimum,
    sliderMaximum,
    sliderValue,
    sliderTint,
    percent,
    presets,
    // The switch "Hardware, then dimming": its label, empty when the display has none, and state.
    combinedRangeLabel,
    combinedRangeOn,
    // The line on how to allow a closed DDC/CI channel; empty when there is none.
    accessLine,
  };
  static constexpr int kLastRole = accessLine;
  static constexpr int kRoleCount = kLastRole - displayID + 1;
  // One card: its value for each role, in the order of the roles.
  using Card = std::vector<QVariant>;

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Shows these cards in place of the current ones. Each card holds kRoleCount values.
  void update(std::vector<Card> cards);

 private:
  std::vector<Card> cards_;
};

}  // namespace quorrel::ui
