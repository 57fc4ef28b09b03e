/*
 * Turns a device's flash ID map, raw bytes laid out CE by CE and channel by channel within each
 * CE, into hex text plus three count bytes in one fixed buffer. A caller with a ZeDeviceMap enters
 * through IdentifyFromMap, which needs the database to know the IDs and the IDs to agree, or
 * through RawIdFromMap, which prints the positions without a database. Both test the map's size
 * against its counts first, then hand over to MatchFlashIds or RawFlashIds. MatchFlashIds
 * overwrites the counts it is given, so callers pass copies.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "brisa/fifobuffer.h"
#include "station/ui/device_creation.h"

namespace station::ui {

namespace {

// The pointers are tested before the counts are read through them, so the order of the terms
// matters. Zero counts pass.
bool WithinLimits(const uint8_t* channels, const uint8_t* ces, const uint8_t* id_length,
                  const uint8_t* map, const char* id_text) {
  return channels != nullptr && ces != nullptr && id_length != nullptr && map != nullptr &&
         id_text != nullptr && *channels <= kIdMapMaxChannels && *ces <= kIdMapMaxCes &&
         *id_length <= kIdMapMaxIdBytes;
}

// Position counts whole IDs, not bytes: with length 6, position 2 reads map[12] to map[17] and
// gives 12 characters.
std::string PositionText(const uint8_t* map, size_t position, uint8_t length) {
  std::string text;
  char hex[3];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", map[position * length + i]);
    text += hex;
  }
  return text;
}

// A position's text goes in whole when it ends within the limit, with a zero after it; the zero
// after the last text always stays in front of the counts.
void PutText(char* buffer, size_t position, const std::string& text) {
  // A slot is as wide as the text itself, so one buffer must get texts of a single length. A
  // 12-character text at position 3 fills bytes 36 to 47 and puts its zero at 48, where position
  // 4's text would overwrite it.
  const size_t offset = position * text.size();
  if (offset + text.size() > kIdMapTextLimit) return;
  std::memcpy(buffer + offset, text.data(), text.size());
  buffer[offset + text.size()] = '\0';
}

void PutCounts(char* buffer, uint8_t channels, uint8_t ces, uint8_t text_length) {
  buffer[kIdMapTextLimit] = '\0';
  buffer[kIdMapChannelsByte] = static_cast<char>(channels);
  buffer[kIdMapCesByte] = static_cast<char>(ces);
  buffer[kIdMapLengthByte] = static_cast<char>(text_length);
}

// The library's map carries its byte count: counts that reach past it are not read.
bool MapHoldsItsCounts(const ZeDeviceMap& map) {
  // With 4 channels, 2 banks and a third count of 6, the map must carry at least 48 bytes.
  return map.map != nullptr && size_t{map.channels} * map.banks * map.third <= map.size;
}

}  // namespace

// The first ID the database finds becomes the reference; unknown positions are skipped and a
// different ID refuses the whole map. On refusal the two counts become 0, but id_text may already
// hold some texts.
bool MatchFlashIds(uint8_t* channels, uint8_t* ces, uint8_t* id_length, const uint8_t* map,
                   char* id_text, const station::CFlashIniDatabase& database) {
  if (!WithinLimits(channels, ces, id_length, map, id_text)) return false;
  std::string reference;
  uint8_t channel_count = 0;
  uint8_t ce_count = 0;
  bool refused = false;
  for (uint8_t c = 0; c < *ces && !refused; ++c) {
    for (uint8_t h = 0; h < *channels; ++h) {
      const size_t position = size_t{c} * *channels + h;
      brisa::fifobuffer found;
      if (!database.FindId(PositionText(map, position, *id_length).c_str(), &found)) continue;
      const std::string id(found.view());
      if (reference.empty()) {
        reference = id;
        ++channel_count;
        if (h == 0) ++ce_count;
      } else if (id != reference) {
        refused = true;
        break;
      } else {
        // Channels are counted along the first CE row and CEs down the first channel, so a full
        // map of 4 channels by 2 CEs gives 4 and 2, not 8.
        if (c == 0) ++channel_count;
        if (h == 0) ++ce_count;
      }
      PutText(id_text, position, id);
    }
  }
  if (refused || reference.empty() || channel_count == 0 || ce_count == 0) {
    *channels = 0;
    *ces = 0;
    return false;
  }
  *channels = channel_count;
  *ces = ce_count;
  *id_length = static_cast<uint8_t>(reference.size() / 2);
  PutCounts(id_text, channel_count, ce_count, static_cast<uint8_t>(reference.size()));
  return true;
}

bool RawFlashIds(uint8_t* channels, uint8_t* ces, uint8_t* id_length, const uint8_t* map,
                 char* id_text) {
  if (!WithinLimits(channels, ces, id_length, map, id_text)) return false;
  const size_t positions = size_t{*channels} * *ces;
  for (size_t position = 0; position < positions; ++position) {
    PutText(id_text, position, PositionText(map, position, *id_length));
  }
  PutCounts(id_text, *channels, *ces, static_cast<uint8_t>(2 * *id_length));
  return true;
}

bool IdentifyFromMap(const ZeDeviceMap* map, FlashMapIdentity* identity,
                     const station::CFlashIniDatabase& database) {
  if (map == nullptr || identity == nullptr || !MapHoldsItsCounts(*map)) return false;
  identity->channels = map->channels;
  identity->ces = map->banks;
  uint8_t length = map->third;
  // Must start zeroed: skipped positions are never written, and the search below recognises them
  // by their zero.
  char buffer[kIdMapBufferSize] = {};
  if (!MatchFlashIds(&identity->channels, &identity->ces, &length, map->map, buffer, database)) {
    return false;
  }
  // Every text found is the part's ID; the first position may be one the database skipped.
  const size_t characters = std::min<size_t>(2 * size_t{length}, sizeof identity->id_text - 1);
  size_t offset = 0;
  while (offset + characters <= kIdMapTextLimit && buffer[offset] == '\0') offset += characters;
  // Running past the limit means that no text was found within the text area.
  if (characters == 0 || offset + characters > kIdMapTextLimit) return false;
  std::memcpy(identity->id_text, buffer + offset, characters);
  identity->id_text[characters] = '\0';
  return true;
}

// The buffer must hold kIdMapBufferSize bytes. When the map is refused it is left as it was, so
// the caller clears it beforehand.
bool RawIdFromMap(const ZeDeviceMap* map, char* buffer) {
  if (map == nullptr || buffer == nullptr || !MapHoldsItsCounts(*map)) return false;
  uint8_t channels = map->channels;
  uint8_t ces = map->banks;
  uint8_t length = map->third;
  return RawFlashIds(&channels, &ces, &length, map->map, buffer);
}

}  // namespace station::ui
