#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <memory>
#include <vector>

#include "app/simulator/simulated_machine.h"
#include "platform/sim/display/sim_display_scenarios.h"
#include "ui/qt/popover_model.h"
#include "ui/qt/popover_view.h"

namespace quorrel::ui {
namespace {

using simulator::SimulatedMachine;

using Role = DisplayCardsModel::Role;

// One offscreen application for the whole program: the model resolves colours against the
// application palette.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "quorrel_ui_qt_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// What a list model announced: changed rows with their roles, inserted and removed rows, and
// how often the display section's map was announced.
struct Announcements {
  struct Change {
    int row;
    QList<int> roles;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  std::vector<std::pair<int, int>> inserted;
  std::vector<std::pair<int, int>> removed;

  explicit Announcements(QAbstractItemModel& model) {
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                       for (int row = from.row(); row <= to.row(); ++row) changes.push_back({row, roles});
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) { inserted.push_back({first, last}); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int first, int last) { removed.push_back({first, last}); });
  }
};

DisplayCardsModel::Card card(std::uint32_t id, double level) {
  DisplayCardsModel::Card values(DisplayCardsModel::kRoleCount);
  values[Role::displayID - Role::displayID] = id;
  values[Role::sliderValue - Role::displayID] = level;
  values[Role::percent - Role::displayID] = QString::number(int(level * 100)) + QStringLiteral("%");
  return values;
}

TEST(DisplayCardsModel, AnnouncesOnlyTheRowsAndRolesThatChangedAndTheRowsThatCameOrWent) {
  ensureApplication();
  DisplayCardsModel model;
  Announcements seen(model);
  model.update({card(1, 1.0), card(2, 0.5), card(3, 0.5)});
  EXPECT_EQ(seen.inserted, (std::vector<std::pair<int, int>>{{0, 2}}));

  model.update({card(1, 1.0), card(2, 0.4), card(3, 0.5)});
  EXPECT_EQ(seen.changes, (std::vector<Announcements::Change>{{1, {Role::sliderValue, Role::percent}}}));
  EXPECT_EQ(model.data(model.index(1), Role::sliderValue).toDouble(), 0.4);
  EXPECT_EQ(model.data(model.index(2), Role::sliderValue).toDouble(), 0.5);

  model.update({card(1, 1.0), card(2, 0.4), card(3, 0.5)});
  EXPECT_EQ(seen.changes.size(), 1u) << "nothing changed, nothing announced";

  model.update({card(1, 1.0)});
  EXPECT_EQ(seen.removed, (std::vector<std::pair<int, int>>{{1, 2}}));
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.roleNames().value(Role::displayID), QByteArray("displayID"));
}

TEST(PopoverModel, DdcCardsCarryTheCombinedRangeSwitchAndTheAccessLine) {
  ensureApplication();
  SimulatedMachine machine;
  const sim::LaptopWithTwoMonitors laptop = sim::addLaptopWithTwoMonitors(machine.sim);
  machine.sim.displays.ddc().addMonitor(laptop.dell, 50, 100);
  machine.sim.displays.ddc().addMonitor(laptop.lg, 50, 100);
  machine.sim.displays.ddc().setAccess(laptop.lg, platform::DdcAccess::permissionDenied);
  machine.start(true);
  machine.dispatch.advance(DDCBridge::kProbeTimeout);
  PopoverModel model(machine.controllers(), [] {});
  QAbstractItemModel& cards = *model.displayCards();
  auto rowOf = [&](std::uint32_t id) {
    for (int row = 0; row < cards.rowCount(); ++row) {
      if (cards.data(cards.index(row, 0), Role::displayID).toUInt() == id) return row;
    }
    return -1;
  };
  auto value = [&](std::uint32_t id, Role role) { return cards.data(cards.index(rowOf(id), 0), role); };
  EXPECT_EQ(value(laptop.dell, Role::badge).toString(), QStringLiteral("Hardware DDC/CI"));
  EXPECT_EQ(value(laptop.dell, Role::combinedRangeLabel).toString(), QStringLiteral("Hardware, then dimming"));
  EXPECT_FALSE(value(laptop.dell, Role::combinedRangeOn).toBool());
  EXPECT_EQ(value(laptop.dell, Role::accessLine).toString(), QString());
  EXPECT_EQ(value(laptop.lg, Role::combinedRangeLabel).toString(), QString());
  EXPECT_EQ(value(laptop.lg, Role::accessLine).toString(),
            QStringLiteral("For hardware brightness: join the i2c group (README)"));

  model.setCombinedRange(laptop.dell, true);
  machine.dispatch.runUntilIdle();
  EXPECT_TRUE(value(laptop.dell, Role::combinedRangeOn).toBool());
  model.dragBrightnessSlider(laptop.dell, 0.3);
  machine.dispatch.runUntilIdle();
  EXPECT_EQ(value(laptop.dell, Role::badge).toString(), QStringLiteral("Smooth Gamma"));
}

TEST(PopoverModel, ASliderStepChangesOneCardAndLeavesTheSectionAlone) {
  ensureApplication();
  SimulatedMachine machine;
  const sim::LaptopWithTwoMonitors laptop = sim::addLaptopWithTwoMonitors(machine.sim);
  machine.start(true);
  PopoverModel model(machine.controllers(), [] {});
  QAbstractItemModel& cards = *model.displayCards();
  ASSERT_EQ(cards.rowCount(), 3);
  int lg = -1;
  for (int row = 0; row < cards.rowCount(); ++row) {
    if (cards.data(cards.index(row, 0), Role::displayID).toUInt() == laptop.lg) lg = row;
  }
  ASSERT_GE(lg, 0);
  const QString percentBefore = cards.data(cards.index(lg, 0), Role::percent).toString();
  Announcements seen(cards);
  int sectionAnnouncements = 0;
  QObject::connect(&model, &PopoverModel::displaysChanged, [&] { ++sectionAnnouncements; });

  model.dragBrightnessSlider(laptop.lg, 0.4);
  machine.dispatch.runUntilIdle();

  ASSERT_FALSE(seen.changes.empty());
  for (const auto& change : seen.changes) EXPECT_EQ(change.row, lg) << "only the LG monitor's card changes";
  EXPECT_DOUBLE_EQ(cards.data(cards.index(lg, 0), Role::sliderValue).toDouble(), 0.4);
  EXPECT_NE(cards.data(cards.index(lg, 0), Role::percent).toString(), percentBefore);
  EXPECT_EQ(sectionAnnouncements, 0);
  EXPECT_TRUE(seen.inserted.empty());
}

// The controllers republish values on their poll ticks whether or not they changed; the popover
// must not rebuild its views (hidden or not) for those.
TEST(PopoverModel, RepublishedValuesThatDidNotChangeAnnounceNothing) {
  ensureApplication();
  SimulatedMachine machine;
  sim::addLaptopWithTwoMonitors(machine.sim);
  machine.sim.eventTaps.setTrusted(true);
  machine.start(true);
  PopoverModel model(machine.controllers(), [] {});
  int announcements = 0;
  for (auto signal : {&PopoverModel::frameChanged, &PopoverModel::displaysChanged, &PopoverModel::audioChanged,
                      &PopoverModel::settingsChanged}) {
    QObject::connect(&model, signal, [&] { ++announcements; });
  }
  Announcements cards(*model.displayCards());

  // Each controller publishes its value again through its own entry.
  machine.keys->refreshPermission(false);
  machine.displays->setAllowUltraDim(machine.displays->allowUltraDim());
  machine.audio->setVolume(machine.audio->volume(), false);
  machine.dispatch.advance(10);
  EXPECT_EQ(announcements, 0);
  EXPECT_TRUE(cards.changes.empty());

  machine.displays->setAllowUltraDim(!machine.displays->allowUltraDim());
  EXPECT_GT(announcements, 0) << "a real change is announced";
}

// The visual descendants of `item` with the object name, in tree order (a Repeater's items
// are visual children only).
void collectItems(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  for (QQuickItem* child : item->childItems()) {
    if (child->objectName() == name) found.append(child);
    collectItems(child, name, found);
  }
}

// A level change recolours the preset buttons where they are: the 50 % button stays the same
// item (making the buttons again for every step cost a third of a brightness command) and shows
// the new selection.
TEST(PopoverModel, ALevelChangeRecoloursThePresetButtonsWithoutMakingThemAgain) {
  ensureApplication();
  SimulatedMachine machine;
  const sim::LaptopWithJRYBoard laptop = sim::addLaptopWithJRYBoard(machine.sim, true);
  machine.start(true);
  PopoverModel model(machine.controllers(), [] {});
  QQuickView view;
  loadPopoverView(view, model);
  ASSERT_EQ(view.status(), QQuickView::Ready);
  const auto fiftyPercent = [&] {
    QList<QQuickItem*> found;
    collectItems(view.rootObject(), QStringLiteral("preset50%"), found);
    return found;
  };
  ASSERT_EQ(fiftyPercent().size(), 1);
  const QPointer<QQuickItem> button = fiftyPercent().front();
  const QVariant unselected = button->property("fill");
  for (double level : {0.5, 0.4375}) {
    SCOPED_TRACE(level);
    machine.displays->setBrightness(laptop.board, level, false);
    machine.dispatch.runUntilIdle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_EQ(fiftyPercent().size(), 1);
    EXPECT_EQ(fiftyPercent().front(), button.data());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->property("fill") == unselected, level != 0.5);
  }
}

// The notices stand in a strip under the header, one line each, that takes no room without them.
TEST(PopoverModel, SessionNoticesShowUnderTheHeaderOnlyWhenThereAreSome) {
  ensureApplication();
  using Kind = platform::SessionNotice::Kind;
  const std::vector<platform::SessionNotice> all{{Kind::throughXWayland, {}}, {Kind::noSystemTray, {}}};
  std::vector<double> bodyTops;
  for (std::size_t count : {0u, 1u, 2u}) {
    SimulatedMachine machine;
    sim::addLaptopWithJRYBoard(machine.sim, true);
    machine.sim.windowing.setSessionNotices({all.begin(), all.begin() + std::ptrdiff_t(count)});
    machine.start(true);
    PopoverModel model(machine.controllers(), [] {});
    EXPECT_EQ(model.frame().value("sessionNotices").toStringList().size(), qsizetype(count));

    QQuickView view;
    loadPopoverView(view, model);
    ASSERT_EQ(view.status(), QQuickView::Ready);
    QQuickItem* root = view.rootObject();
    QList<QQuickItem*> lines;
    collectItems(root, QStringLiteral("sessionNotice"), lines);
    ASSERT_EQ(lines.size(), qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(lines[qsizetype(i)]->isVisible());
      EXPECT_EQ(lines[qsizetype(i)]->property("text").toString().left(7),
                QString::fromLatin1(i == 0 ? "Running" : "No tray"));
    }
    QQuickItem* body = root->findChild<QQuickItem*>("body");
    ASSERT_TRUE(body);
    bodyTops.push_back(body->y());
  }
  EXPECT_LT(bodyTops[0], bodyTops[1]) << "a notice moves the body down";
  EXPECT_LT(bodyTops[1], bodyTops[2]) << "each notice has its own line";
}

TEST(PopoverModel, ALongVersionIsElidedAndTheUpdateButtonStaysInTheBanner) {
  ensureApplication();
  SimulatedMachine machine;
  sim::addLaptopWithJRYBoard(machine.sim, true);
  machine.start(true);
  machine.controllers().updates.offerUpdate(std::string(64, '9'), std::nullopt);
  PopoverModel model(machine.controllers(), [] {});
  QQuickView view;
  loadPopoverView(view, model);
  ASSERT_EQ(view.status(), QQuickView::Ready);
  QQuickItem* root = view.rootObject();
  QList<QQuickItem*> banners;
  QList<QQuickItem*> buttons;
  QList<QQuickItem*> titles;
  collectItems(root, QStringLiteral("updateBanner"), banners);
  collectItems(root, QStringLiteral("updateButton"), buttons);
  collectItems(root, QStringLiteral("updateTitle"), titles);
  ASSERT_EQ(banners.size(), 1);
  ASSERT_EQ(buttons.size(), 1);
  ASSERT_EQ(titles.size(), 1);
  const QRectF banner(0, 0, banners[0]->width(), banners[0]->height());
  const QRectF button = buttons[0]->mapRectToItem(banners[0], QRectF(0, 0, buttons[0]->width(), buttons[0]->height()));
  EXPECT_TRUE(banner.contains(button)) << button.x() << "+" << button.width() << " in " << banner.width();
  EXPECT_TRUE(titles[0]->property("truncated").toBool());
}

// A body taller than the window says so: a scroll bar, and a fade over the rows below the edge
// until the end is scrolled to. A body that fits shows neither.
TEST(PopoverModel, ABodyThatScrollsShowsItsBarAndTheRowsBelowTheEdge) {
  ensureApplication();
  for (bool tall : {true, false}) {
    SCOPED_TRACE(tall ? "tall" : "short");
    SimulatedMachine machine;
    machine.sim.eventTaps.setTrusted(true);
    if (tall) {
      sim::addLaptopWithTwoMonitors(machine.sim);
      machine.sim.audio.addDevice(sim::SimAudioDeviceEntry::builtInSpeakers());
      machine.sim.audio.setDefaultOutput(machine.sim.audio.addDevice(sim::SimAudioDeviceEntry::typeCMonitor()));
    }
    machine.start(true);
    PopoverModel model(machine.controllers(), [] {});
    QQuickView view;
    loadPopoverView(view, model);
    ASSERT_EQ(view.status(), QQuickView::Ready);
    QQuickItem* root = view.rootObject();
    auto* body = root->findChild<QQuickItem*>("body");
    auto* bar = root->findChild<QQuickItem*>("bodyScrollBar");
    auto* fade = root->findChild<QQuickItem*>("bodyMoreBelow");
    ASSERT_TRUE(body && bar && fade);
    EXPECT_EQ(bar->isVisible(), tall);
    EXPECT_EQ(fade->isVisible(), tall);
    if (!tall) continue;
    body->setProperty("contentY", body->property("contentHeight").toDouble() - body->height());
    EXPECT_FALSE(fade->isVisible()) << "nothing is left below";
  }
}

}  // namespace
}  // namespace quorrel::ui
