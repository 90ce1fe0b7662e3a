#pragma once

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorrel::linux_backend {

// A node of the graph as far as audio routing cares.
struct PipewireNode {
  std::uint32_t id = 0;
  // The serial, node name and class come with the announcement; the rest once the node is bound.
  std::string serial;
  std::string name;
  std::string description;
  std::string mediaClass;
  std::string role;
  std::string application;
  std::uint32_t client = 0;
  // The process of the client that made it, where it said; 0 when unknown.
  long processId = 0;
  // The process a tap of ours was made by (its owner mark); 0 for every other node.
  long tapOwner = 0;
  // Set for a device's node (an ALSA or Bluetooth sink), absent for virtual sinks.
  bool belongsToDevice = false;
  // Its full properties have arrived.
  bool infoKnown = false;
  // The graph runs it (a stream that plays, not paused).
  bool running = false;
  // The node's own volume (Props: the channels' linear volumes) and mute, once read.
  std::vector<float> channelVolumes;
  bool muted = false;
  bool propsKnown = false;
};

// The registry of a PipeWire graph, kept up to date on the loop thread: audio nodes (sinks and
// streams, bound for their full properties and, for sinks, their volume), ports, links and the
// session manager's "default" metadata (the default sink, the streams' chosen targets). Lives on
// the loop of `core`: every method runs on its thread or with its thread loop locked.
class PipewireRegistry {
 public:
  // Called on the loop thread after each change.
  using Changed = std::function<void()>;

  static constexpr const char* kSinkClass = "Audio/Sink";
  // Sources (microphones, virtual ones too); a sink's monitor is none.
  static constexpr const char* kSourceClassPrefix = "Audio/Source";
  static constexpr const char* kPlaybackStreamClass = "Stream/Output/Audio";
  static constexpr const char* kRecordStreamClass = "Stream/Input/Audio";
  // The metadata keys of a stream's chosen target.
  static constexpr const char* kTargetObjectKey = "target.object";
  static constexpr const char* kTargetNodeKey = "target.node";

  PipewireRegistry(pw_core* core, Changed changed);
  ~PipewireRegistry();
  PipewireRegistry(const PipewireRegistry&) = delete;
  PipewireRegistry& operator=(const PipewireRegistry&) = delete;

  const std::map<std::uint32_t, PipewireNode>& nodes() const { return nodes_; }
  const PipewireNode* node(std::uint32_t id) const;
  // The sink of this name; nullptr unless exactly one has it.
  const PipewireNode* sinkNamed(const std::string& name) const;
  // The sinks each of the node's output ports are linked to, first link first.
  std::vector<std::uint32_t> linkedSinksOf(std::uint32_t node) const;
  // Whether the node records from a source (a microphone), not from a sink's monitor.
  bool recordsFromASource(std::uint32_t node) const;
  // Pairs of an output port of `from` (its monitor ports when `fromMonitor`) and an input port of
  // `to` that carry the same channel, one per channel; empty until each channel has both.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> channelPairs(std::uint32_t from, bool fromMonitor,
                                                                    std::uint32_t to,
                                                                    const std::vector<std::string>& channels) const;

  // The session manager's "default" metadata is bound.
  bool hasMetadata() const { return metadata_ != nullptr; }
  // The default sink's name as the session manager chose it; empty when none.
  std::string defaultSinkName() const;
  // Asks the session manager to make the sink of this name the default (the user's choice).
  bool configureDefaultSink(const std::string& name);
  // A metadata value of `subject` (a node id); nullopt when unset.
  std::optional<std::string> metadataValue(std::uint32_t subject, const std::string& key) const;
  // Every subject that has `key` set.
  std::vector<std::pair<std::uint32_t, std::string>> metadataEntries(const std::string& key) const;
  // Sets (or with nullopt removes) a metadata value of `subject`.
  bool setMetadataValue(std::uint32_t subject, const std::string& key, const std::optional<std::string>& value);

  // Asks the server to remove an object (one this client may remove).
  bool destroyObject(std::uint32_t id);
  // Sets the node's Props: each channel's linear volume and the mute.
  bool setNodeVolume(std::uint32_t node, const std::vector<float>& channelVolumes, bool muted);

 private:
  struct Port {
    std::uint32_t node = 0;
    bool output = false;
    bool monitor = false;
    std::string channel;
  };
  struct Link {
    std::uint32_t outputNode = 0;
    std::uint32_t outputPort = 0;
    std::uint32_t inputNode = 0;
  };
  struct Binding {
    PipewireRegistry* registry = nullptr;
    std::uint32_t id = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
  };

  static void onGlobal(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                       std::uint32_t version, const spa_dict* props);
  static void onGlobalRemove(void* data, std::uint32_t id);
  static void onNodeInfo(void* data, const pw_node_info* info);
  static void onNodeParam(void* data, int seq, std::uint32_t id, std::uint32_t index, std::uint32_t next,
                          const spa_pod* param);
  static int onMetadataProperty(void* data, std::uint32_t subject, const char* key, const char* type,
                                const char* value);
  void addNode(std::uint32_t id, const spa_dict* props);
  void dropBinding(Binding& binding);
  void changed();

  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  Changed changed_;
  std::map<std::uint32_t, PipewireNode> nodes_;
  std::map<std::uint32_t, std::unique_ptr<Binding>> nodeBindings_;
  std::map<std::uint32_t, Port> ports_;
  std::map<std::uint32_t, Link> links_;
  std::uint32_t metadataId_ = 0;
  pw_metadata* metadata_ = nullptr;
  spa_hook metadataListener_{};
  std::map<std::pair<std::uint32_t, std::string>, std::string> metadataValues_;
};

// The "name" of a JSON object such as the default metadata's {"name":"alsa_output.pci"}; empty
// when it has none.
std::string jsonObjectName(const std::string& json);

}  // namespace quorrel::linux_backend
