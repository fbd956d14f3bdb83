/*
 * Turns one trace record into one line of JSON: the time, then the kind, then the fields of
 * whichever event the record holds. Its JSON type keeps keys in insertion order, so the order of
 * the assignments is the order of the output. A lone string can be quoted with the same handling
 * of bad bytes.
 */
#include "sim/core/trace_writer.h"

#include <nlohmann/json.hpp>

namespace sim::trace {
namespace {

using Json = nlohmann::ordered_json;

// Each kind's fields, in the order the trace has always shown them.
void AddFields(Json& line, const Event& event) {
  std::visit(Overloaded{
                 [&](const Console& r) { line["text"] = r.text; },
                 [&](const Spi& r) {
                   line["mosi"] = r.mosi;
                   line["miso"] = r.miso;
                 },
                 [&](const Servo& r) {
                   line["channel"] = r.channel;
                   line["pin"] = r.pin;
                   line["width_us"] = r.width_us;
                 },
                 [&](const Led& r) {
                   line["red"] = r.red;
                   line["blue"] = r.blue;
                 },
                 [&](const Button& r) {
                   line["name"] = r.name;
                   line["pressed"] = r.pressed;
                 },
                 [&](const Beacon& r) { line["hz"] = r.hz; },
                 [&](const Reset& r) { line["cause"] = r.cause; },
                 [&](const Unmodelled& r) {
                   line["register"] = r.register_name;
                   // One of the two keys is written, not both: "fields" when there is no access
                   // text, "access" otherwise.
                   if (r.access.empty()) {
                     line["fields"] = r.fields;
                   } else {
                     line["access"] = r.access;
                   }
                 },
                 [&](const Key& r) { line["byte"] = r.byte; },
                 [&](const Answer& r) {
                   // An empty byte keeps its key, as null. Both arms are wrapped in Json because
                   // the conditional needs one common type.
                   line["byte"] = r.byte ? Json(*r.byte) : Json(nullptr);
                   line["source"] = SourceName(r.source);
                 },
             },
             event);
}

}  // namespace

std::string JsonLine(const TraceRecord& record, const ClockTree& clocks) {
  Json line;
  line["t"] = static_cast<double>(clocks.Nanoseconds(record.time)) / 1e9;
  line["kind"] = record.kind();
  AddFields(line, record.event);
  // Indent -1 keeps the record on one line, and replace turns invalid UTF-8 into U+FFFD where the
  // default handler would throw.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string JsonQuoted(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace sim::trace
