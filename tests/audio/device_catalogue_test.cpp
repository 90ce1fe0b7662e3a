#include "audio/device_catalogue.h"

#include <gtest/gtest.h>

#include "platform/mac/mac_audio_carrier.h"
#include "support/sim_fixture.h"

namespace quorrel {
namespace {

using sim::SimAudioDeviceEntry;

class DeviceCatalogueTest : public ::testing::Test {
 protected:
  // Plugs the device in; its uid.
  std::string add(SimAudioDeviceEntry device) {
    std::string uid = device.uid.value_or("");
    (void)fixture.sim.audio.addDevice(std::move(device));
    return uid;
  }
  const OutputAudioDevice* find(const DeviceScan& scan, const std::string& uid) {
    for (const auto& d : scan.devices) {
      if (d.uid == uid) return &d;
    }
    return nullptr;
  }
  DeviceScan scan() { return scanOutputDevices(carrier); }
  test_support::SimFixture fixture;
  mac::MacAudioCarrier carrier{fixture.sim.audio};
};

TEST_F(DeviceCatalogueTest, ClassifiesTheMachinesDevicesInHardwareOrder) {
  auto renamed = [](SimAudioDeviceEntry device, const char* name, std::uint32_t transport) {
    device.name = name;
    device.transport = transport;
    return device;
  };
  const auto speakers = add(SimAudioDeviceEntry::builtInSpeakers());
  const auto typeC = add(renamed(SimAudioDeviceEntry::typeCMonitor(), "Type c Audio", platform::kTransportUSB));
  const auto blackHole = add(renamed(SimAudioDeviceEntry::blackHole(), "BLACKHOLE 16ch", platform::kTransportUSB));
  const auto bgm = add(renamed(SimAudioDeviceEntry::backgroundMusic(), "Background Music", platform::kTransportDisplayPort));
  const auto headset = add(SimAudioDeviceEntry::channelOneVolumeHeadset());
  const auto monitor = add(SimAudioDeviceEntry::displayPortMonitor());
  add(SimAudioDeviceEntry::inputOnlyMicrophone());
  auto readOnly = SimAudioDeviceEntry::typeCMonitor();
  readOnly.uid = "ReadOnly";
  readOnly.name = "Read-only volume";
  readOnly.hasMainVolume = true;
  const auto readOnlyID = add(readOnly);
  auto unnamed = SimAudioDeviceEntry::typeCMonitor();
  unnamed.uid = "Unnamed";
  unnamed.name.reset();
  const auto unnamedID = add(unnamed);
  auto noUID = SimAudioDeviceEntry::typeCMonitor();
  noUID.uid.reset();
  add(noUID);

  const DeviceScan scan = this->scan();
  std::vector<std::string> order;
  for (const auto& d : scan.devices) order.push_back(d.uid);
  EXPECT_EQ(order, (std::vector<std::string>{speakers, typeC, blackHole, bgm, headset, monitor, readOnlyID,
                                                          unnamedID}));

  struct Expect {
    std::string uid;
    bool native, display, helper;
  };
  const Expect expected[] = {{speakers, true, false, false},  {typeC, false, true, false},
                             {blackHole, false, false, true}, {bgm, false, true, true},
                             {headset, true, false, false},   {monitor, false, true, false},
                             {readOnlyID, false, false, false}};
  for (const auto& e : expected) {
    const auto* d = find(scan, e.uid);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->hasNativeVolume, e.native) << d->name;
    EXPECT_EQ(d->isExternalDisplay, e.display) << d->name;
    EXPECT_EQ(d->isVirtualHelper, e.helper) << d->name;
  }
  EXPECT_EQ(find(scan, unnamedID)->name, "Audio Device");
}

TEST_F(DeviceCatalogueTest, OwnAggregateAndUnlistedDefaultGiveNoDefaultDevice) {
  auto own = SimAudioDeviceEntry::typeCMonitor();
  own.uid = "com.tovarek.quorrel.agg.1234";
  fixture.sim.audio.setDefaultOutput(fixture.sim.audio.addDevice(own));
  const DeviceScan scan = this->scan();
  EXPECT_TRUE(scan.devices.empty());
  EXPECT_FALSE(scan.defaultDevice);
  EXPECT_EQ(devicesRefreshedLogLine(scan), "Devices refreshed: count=0, default=\"nil\" (nativeVol=true)");
}

TEST_F(DeviceCatalogueTest, OnlyBuiltInSpeakersOfferNoBridgeCandidate) {
  fixture.sim.audio.setDefaultOutput(fixture.sim.audio.addDevice(SimAudioDeviceEntry::builtInSpeakers()));
  const DeviceScan scan = this->scan();
  ASSERT_EQ(scan.devices.size(), 1u);
  EXPECT_EQ(scan.defaultDevice, scan.devices[0]);
  EXPECT_FALSE(bridgeCandidate(scan.devices));
  EXPECT_EQ(devicesRefreshedLogLine(scan), "Devices refreshed: count=1, default=\"MacBook Pro Speakers\" (nativeVol=true)");
}

TEST_F(DeviceCatalogueTest, FailedDeviceListGivesAnEmptyScan) {
  fixture.sim.audio.setDefaultOutput(fixture.sim.audio.addDevice(SimAudioDeviceEntry::typeCMonitor()));
  fixture.sim.audio.setDeviceListStatus(-1);
  const DeviceScan scan = this->scan();
  EXPECT_TRUE(scan.devices.empty());
  EXPECT_FALSE(scan.defaultDevice);
}

}  // namespace
}  // namespace quorrel
