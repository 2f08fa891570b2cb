// Feeds arbitrary bytes to the race record reader: they are a record or refused as none, naming a
// line; a record read is written back to the same record, and raced again into a history or
// refused at a turn.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "replay/history.h"
#include "replay/race_record.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skitterun;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TRaceRecord record;
  try {
    record = ParseRaceRecord(bytes, "fuzz");
  } catch (const TRecordError&) {
    return 0;
  }
  Check(ParseRaceRecord(FormatRaceRecord(record), "again") == record);
  try {
    const auto history = TRaceHistory::TakeRecord(record, "fuzz");
    history->MomentAt(history->Turns());
  } catch (const TRecordError&) {
    // answers that do not fit the maze
  }
  return 0;
}
