#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/alerts.h"
#include "platform/application.h"
#include "platform/code_signature.h"
#include "platform/processes.h"

namespace quorrel::sim {

class SimFiles;

// Simulated signatures: a bundle is signed by the identity written in its
// "Contents/_CodeSignature/signer" file.
class SimCodeSignature : public platform::CodeSignature {
 public:
  static constexpr const char* kSignerFile = "/Contents/_CodeSignature/signer";

  explicit SimCodeSignature(const SimFiles& files) : files_(files) {}
  bool isValidlySigned(const std::string& bundlePath, const std::string& signer) const override;

 private:
  const SimFiles& files_;
};

// The running process and the processes it started.
class SimProcesses : public platform::Processes {
 public:
  struct Launch {
    std::string executable;
    std::vector<std::string> arguments;
  };

  std::int64_t processIdentifier() const override { return pid_; }
  std::int32_t launchDetached(const std::string& executable,
                              const std::vector<std::string>& arguments) override;

  void setProcessIdentifier(std::int64_t pid) { pid_ = pid; }
  void setLaunchStatus(std::int32_t status) { launchStatus_ = status; }
  const std::vector<Launch>& launches() const { return launches_; }

 private:
  std::int64_t pid_ = 4242;
  std::int32_t launchStatus_ = 0;
  std::vector<Launch> launches_;
};

// Modal alerts answered by scripted choices (button indexes, first = 0); without a scripted
// choice the last button is chosen.
class SimAlerts : public platform::Alerts {
 public:
  int runModal(const platform::Alert& alert) override;

  void chooseNext(int buttonIndex) { choices_.push_back(buttonIndex); }
  const std::vector<platform::Alert>& shown() const { return shown_; }

 private:
  std::vector<int> choices_;
  std::vector<platform::Alert> shown_;
};

// Records quit requests.
class SimApplication : public platform::Application {
 public:
  void terminate() override { ++terminateCount_; }
  int terminateCount() const { return terminateCount_; }

 private:
  int terminateCount_ = 0;
};

}  // namespace quorrel::sim
