#include "platform/linux/audio/sound_server_choice.h"

#include <gtest/gtest.h>

namespace quorrel::linux_backend {
namespace {

TEST(SoundServerChoiceTest, PipewireSessionsAreCarriedInPipewiresOwnProtocol) {
  struct Case {
    SoundSessionFacts facts;
    AudioCarrierKind kind;
  };
  const Case cases[] = {
      // PipeWire with its pulse service, and without it.
      {{true, true, true}, AudioCarrierKind::pipewire},
      {{true, false, false}, AudioCarrierKind::pipewire},
      // PulseAudio, also beside a PipeWire that serves other media (video, screen sharing).
      {{false, true, false}, AudioCarrierKind::pulseaudio},
      {{true, true, false}, AudioCarrierKind::pulseaudio},
      // Nothing reached yet: the pulse carrier waits for a server.
      {{false, false, false}, AudioCarrierKind::pulseaudio},
      // A pulse service of PipeWire whose own socket is not reached.
      {{false, true, true}, AudioCarrierKind::pulseaudio},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseAudioCarrier(c.facts), c.kind)
        << c.facts.pipewireAnswers << c.facts.pulseAnswers << c.facts.pulseServedByPipewire;
  }
}

TEST(SoundServerChoiceTest, ThePipewireSocketIsTheOptionsOrTheOneBesideThePulseServers) {
  DesktopOptions options;
  options.soundServer = "unix:/run/user/1000/pulse/native";
  EXPECT_EQ(pipewireSocketPath(options), "/run/user/1000/pipewire-0");
  options.pipewireRemote = "/elsewhere/pipewire-1";
  EXPECT_EQ(pipewireSocketPath(options), "/elsewhere/pipewire-1");
  // Empty asks for no PipeWire at all.
  options.pipewireRemote = "";
  EXPECT_EQ(pipewireSocketPath(options), std::nullopt);
}

}  // namespace
}  // namespace quorrel::linux_backend
