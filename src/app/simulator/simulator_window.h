#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/simulator/simulator_controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorrel::simulator {

class DisplaysView;

// The simulated machine at a glance and at hand: its displays' pictures, the output level and
// buttons for keys, the panel's cable, sleep, the default output, permissions and the landing
// page. What each button does is SimulatorControls'; this window only lays it out and redraws
// ten times a second. Main thread.
class SimulatorWindow : public QWidget {
 public:
  // `landingPageURL` gives the address the update check reads.
  SimulatorWindow(SimulatorControls& controls, std::function<std::string()> landingPageURL);

 private:
  QWidget* keyboardBox();
  QWidget* machineBox();
  QWidget* permissionsBox();
  void press(SimulatedKey key, bool withOptionShift, const QString& name);
  // Shows the machine's state; the refresh rate drops while nothing changes.
  void refresh();
  // True when the list of outputs changed.
  bool refreshOutputs();

  SimulatorControls& controls_;
  std::function<std::string()> landingPageURL_;
  DisplaysView* displays_ = nullptr;
  QLabel* lastKey_ = nullptr;
  QPushButton* cable_ = nullptr;
  QPushButton* sleep_ = nullptr;
  QComboBox* outputs_ = nullptr;
  std::vector<OutputChoice> shownOutputs_;
  QCheckBox* accessibility_ = nullptr;
  QCheckBox* audioPermission_ = nullptr;
  QProgressBar* meter_ = nullptr;
  QTimer* timer_ = nullptr;
  int quietRefreshes_ = 0;
};

}  // namespace quorrel::simulator
