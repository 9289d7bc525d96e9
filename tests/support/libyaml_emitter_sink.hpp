/*
 * Turns the calls of a node tree walk into libyaml events and collects the emitted text in a
 * string. The constructor opens the stream and one document, each sink call sends one event, and
 * finish closes both, so it is called once, after the last node. The first refused event clears
 * ok_; from then on events are only freed and finish gives nullopt.
 */
#pragma once

#include <yaml.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "yaml/emitter.hpp"

namespace tarnhold {

// Feeds a node tree to libyaml's own emitter with the writer's settings, as
// an independent check of YamlEmitter in tests. `finish` gives the text, or
// nullopt when the emitter refused an event.
class LibyamlEmitterSink final : public YamlNodeSink {
 public:
  LibyamlEmitterSink() {
    ok_ = yaml_emitter_initialize(&emitter_) != 0;
    yaml_emitter_set_output(&emitter_, &LibyamlEmitterSink::write, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    // A negative width means no limit, so libyaml does not fold long scalars.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    emit(event);
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    emit(event);
  }
  ~LibyamlEmitterSink() override { yaml_emitter_delete(&emitter_); }
  // The emitter holds the address of out_, so a copy would go on writing into the string of the
  // object it came from.
  LibyamlEmitterSink(const LibyamlEmitterSink&) = delete;
  LibyamlEmitterSink& operator=(const LibyamlEmitterSink&) = delete;

  void begin_mapping(std::size_t entries) override {
    yaml_event_t event;
    // YAML has no block form for an empty mapping, so zero entries ask for the flow style, {}.
    yaml_mapping_start_event_initialize(
        &event, nullptr, nullptr, 1,
        entries == 0 ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE);
    emit(event);
  }
  void end_mapping() override {
    yaml_event_t event;
    yaml_mapping_end_event_initialize(&event);
    emit(event);
  }
  void begin_sequence(std::size_t items) override {
    yaml_event_t event;
    yaml_sequence_start_event_initialize(
        &event, nullptr, nullptr, 1,
        items == 0 ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
    emit(event);
  }
  void end_sequence() override {
    yaml_event_t event;
    yaml_sequence_end_event_initialize(&event);
    emit(event);
  }
  void scalar(std::string_view text, YamlRequestedStyle style) override {
    yaml_event_t event;
    // Both implicit flags are set, so the scalar needs no tag whether it comes out plain or
    // quoted.
    yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                 reinterpret_cast<const yaml_char_t*>(text.data()),
                                 static_cast<int>(text.size()), 1, 1, libyaml_style(style));
    emit(event);
  }

  std::optional<std::string> finish() {
    yaml_event_t event;
    yaml_document_end_event_initialize(&event, 1);
    emit(event);
    yaml_stream_end_event_initialize(&event);
    emit(event);
    // libyaml buffers its output and flushes it on the end events, so out_ is whole only from here
    // on.
    if (!ok_) return std::nullopt;
    return out_;
  }

 private:
  static int write(void* data, unsigned char* buffer, std::size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    // libyaml reads 1 as success; 0 would make the emitter fail.
    return 1;
  }

  static yaml_scalar_style_t libyaml_style(YamlRequestedStyle style) {
    switch (style) {
      case YamlRequestedStyle::Plain:
        return YAML_PLAIN_SCALAR_STYLE;
      case YamlRequestedStyle::SingleQuoted:
        return YAML_SINGLE_QUOTED_SCALAR_STYLE;
      case YamlRequestedStyle::Literal:
        return YAML_LITERAL_SCALAR_STYLE;
      default:
        return YAML_ANY_SCALAR_STYLE;
    }
  }

  // The emitter takes ownership of the event, also when it fails.
  void emit(yaml_event_t& event) {
    if (!ok_) {
      yaml_event_delete(&event);
      return;
    }
    ok_ = yaml_emitter_emit(&emitter_, &event) != 0;
  }

  yaml_emitter_t emitter_;
  std::string out_;
  bool ok_ = false;
};

}  // namespace tarnhold
