/*
 * Wraps each channel operation of a run in atPlace, which marks the place and then calls the
 * lambda that does the work. Whatever the lambda does, conversions included, therefore happens
 * after the mark and counts against that place. Nothing is caught here, so an exception passes
 * straight on to the caller.
 */
#include "app/run_steps.h"

#include "app/channel_plan.h"
#include "fileio/field_reader.h"
#include "fileio/line_writer.h"

namespace skeldarn {

void openStep(RunState& run, std::int32_t place, std::int16_t number, const StringValue& name, OpenMode mode) {
  atPlace(place, [&] { run.channels.openChannel(number, name, mode, channel::kRecordLength); });
}

void openStep(RunState& run, std::int32_t place, std::int16_t number, std::string_view fixedName, OpenMode mode) {
  atPlace(place, [&] { run.channels.openChannel(number, StringValue(fixedName), mode, channel::kRecordLength); });
}

// The field is read before assignString is called, so a read that throws leaves the variable as it
// was.
void readFieldStep(RunState& run, std::int32_t place, std::int16_t number, StringValue& variable) {
  atPlace(place, [&] { assignString(variable, readField(run.channels, number)); });
}

void printTextStep(RunState& run, std::int32_t place, std::int16_t number, const StringValue& text) {
  atPlace(place, [&] { printText(run.channels, number, text); });
}

void printTextStep(RunState& run, std::int32_t place, std::int16_t number, std::string_view fixedText) {
  atPlace(place, [&] { printText(run.channels, number, StringValue(fixedText)); });
}

void printNumberStep(RunState& run, std::int32_t place, std::int16_t number, std::int16_t value) {
  atPlace(place, [&] { printNumber(run.channels, number, value); });
}

// Overload choice goes by the argument's exact type: an std::int16_t picks the one above, while a
// plain int, where int has 32 bits, lands here.
void printNumberStep(RunState& run, std::int32_t place, std::int16_t number, std::int32_t value) {
  atPlace(place, [&] { printNumber(run.channels, number, value); });
}

void endLineStep(RunState& run, std::int32_t place, std::int16_t number) {
  atPlace(place, [&] { endPrintLine(run.channels, number); });
}

void closeStep(RunState& run, std::int32_t place, std::int16_t number) {
  atPlace(place, [&] { run.channels.closeChannel(number); });
}

}  // namespace skeldarn
