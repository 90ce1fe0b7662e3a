#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "services/app_language.h"
#include "support/sim_fixture.h"
#include "update/update_manager.h"

namespace quorrel::test_support {

// An UpdateManager on the simulated machine, with helpers for the landing page.
struct UpdateRig {
  static constexpr const char* kPage = "https://tovarek.com/quorrel/";
  static constexpr const char* kArchiveURL = "https://tovarek.com/quorrel/Quorrel-2.0.zip";

  UpdateRig() { makeManager(); }

  void makeManager() {
    language = std::make_unique<AppLanguage>(sim().settings, sim().system);
    sim::SimPlatform& s = sim();
    manager = UpdateManager::create({fixture.dispatch, s.settings, s.network, s.bundles, s.files,
                                     s.processes, s.codeSignature, s.alerts, s.application, s.system,
                                     *language});
  }
  void useGerman() {
    sim().settings.setValue(AppLanguage::defaultsKey, "de");
    makeManager();
  }

  sim::SimPlatform& sim() { return fixture.sim; }
  VirtualDispatcher& dispatch() { return fixture.dispatch; }

  void servePage(const std::string& body, int status = 200) {
    sim().network.setResponse(kPage, {status, body, true, 0});
  }
  void serveMarker(const std::string& content) {
    servePage("<html><body><div id=\"quorrel-update\">" + content + "</div></body></html>");
  }
  void check(bool userInitiated) {
    manager->checkForUpdates(userInitiated);
    dispatch().runUntilIdle();
  }

  SimFixture fixture;
  std::unique_ptr<AppLanguage> language;
  std::shared_ptr<UpdateManager> manager;
};

class UpdateFixture : public ::testing::Test, public UpdateRig {};

}  // namespace quorrel::test_support
