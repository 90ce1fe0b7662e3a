#include "platform/support/paced_pipe_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace quorrel::test_support {
namespace {

constexpr int kChannels = 2;
// The reader wakes this often and takes what its clock says is due.
constexpr long kPeriodNanoseconds = 2'000'000;

std::int64_t nanosecondsOf(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

timespec timespecOf(std::int64_t ns) { return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}; }

// Reads exactly `bytes` (a pipe hands over what it has); false at its end or on an error.
bool readFully(int fd, char* into, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t got = ::read(fd, into, bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

PacedPipeReader::PacedPipeReader(std::string fifoPath, double framesPerSecond)
    : path_(std::move(fifoPath)), framesPerSecond_(framesPerSecond), thread_([this] { run(); }) {}

PacedPipeReader::~PacedPipeReader() {
  stop_ = true;
  thread_.join();
}

std::int64_t PacedPipeReader::framesRead() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(samples_.size());
}

std::vector<float> PacedPipeReader::samplesFrom(std::int64_t firstFrame) const {
  std::lock_guard lock(mutex_);
  if (firstFrame >= static_cast<std::int64_t>(samples_.size())) return {};
  return {samples_.begin() + firstFrame, samples_.end()};
}

void PacedPipeReader::run() {
  // The server holds the FIFO open for writing itself, so opening it to read does not wait.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failed_ = true;
    return;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const std::int64_t startNs = nanosecondsOf(start);
  std::int64_t taken = 0;
  std::vector<float> block;
  for (std::int64_t wake = startNs + kPeriodNanoseconds; !stop_; wake += kPeriodNanoseconds) {
    const timespec until = timespecOf(wake);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    const auto due = static_cast<std::int64_t>(static_cast<double>(wake - startNs) * framesPerSecond_ / 1e9);
    if (due <= taken) continue;
    block.resize(static_cast<std::size_t>(due - taken) * kChannels);
    if (!readFully(fd, reinterpret_cast<char*>(block.data()), block.size() * sizeof(float))) {
      failed_ = true;
      break;
    }
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < block.size(); i += kChannels) samples_.push_back(block[i]);
    }
    taken = due;
  }
  ::close(fd);
}

}  // namespace quorrel::test_support
