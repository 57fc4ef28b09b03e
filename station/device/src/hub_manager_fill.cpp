/*
 * Lays the known production drives out over the operator's slots, in the order that the configured
 * hub type selects. The orders all run through Fill, which holds the lock, empties the table and
 * passes a bounded slot count to the order's body; the bodies read production_ports_ and,
 * depending on the order, the configuration, the hub topology or the forced hubs. The two
 * slot-list orders also write: they name free configuration entries after new drives, so filling a
 * table can change later fills.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "station/device/auto_lock.h"
#include "station/device/hub_manager.h"

// The port orders: which production drive goes into which operator slot.
namespace station {

namespace {

char Upper(char c) {
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char first.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  // An empty part would be found at the start of any text, so a nameless hub would match every
  // record.
  if (part.empty() || part.size() > text.size()) return false;
  auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                           [](char a, char b) { return Upper(a) == Upper(b); });
  return found != text.end();
}

std::string Location(uint32_t hub_number, uint32_t port) {
  char text[32];
  // Two 32-bit numbers take at most 10 digits each, so with the dash and the terminator 22 of the
  // 32 bytes are used. Hub 3, port 2 gives "3-2".
  std::snprintf(text, sizeof text, "%u-%u", hub_number, port);
  return text;
}

}  // namespace

// Common frame of the fill orders. The body runs under lock_, so it may read the port lists and
// hold pointers into them until it returns. The result is the number of slots that ended up with a
// valid record, not the number of slots covered.
template <typename Body>
uint32_t CHubManager::Fill(UsbPortTable* table, uint32_t slots, Body body) {
  // With no slots the call returns before the table is emptied, so its old contents stay.
  if (table == nullptr || slots == 0) return 0;
  CAutoLock lock(&lock_);
  // Emptied whatever the order finds: a drive that is gone must not stay in its slot.
  table->fill(UsbPortRecord());
  // The body gets a slot count capped at the table's size and must not write at or beyond it.
  body(*table, std::min<uint32_t>(slots, kUsbPortTableSlots));
  return static_cast<uint32_t>(std::count_if(table->begin(), table->end(),
                                             [](const UsbPortRecord& r) { return r.valid != 0; }));
}

// Finds the drive by port number and by hub name as a part of the recorded hub path, ignoring
// case; the first match in list order wins. The pointer leads into production_ports_, so it is
// good only until that list changes, and callers copy the record while the lock is held.
const UsbPortRecord* CHubManager::ProductionRecordOn(const std::string& hub_name,
                                                     uint32_t port) const {
  for (const UsbPortRecord& record : production_ports_) {
    if (record.connection_index == port && ContainsIgnoringCase(record.hub_name, hub_name)) {
      return &record;
    }
  }
  return nullptr;
}

// Slots follow the configured hubs in list order, then their ports. A port without a drive still
// uses up its slot, so positions stay fixed: with two hubs of 4 ports, a drive on port 3 of the
// second is at index 4 + 2 = 6.
uint32_t CHubManager::FillPortTable(UsbPortTable* table, uint32_t slots) {
  return Fill(table, slots, [this](UsbPortTable& out, uint32_t usable) {
    uint32_t next = 0;
    for (const std::string& hub : config_.hubs()) {
      auto mapped = config_.hub_ports().find(hub);
      // A hub without a port count takes up no slots, so the hubs after it move forward.
      if (mapped == config_.hub_ports().end()) continue;
      for (uint32_t port = 1; port <= mapped->second; ++port) {
        if (next >= usable) return;
        const UsbPortRecord* record = ProductionRecordOn(hub, port);
        // With pairing on, a port that is empty under this hub is looked up again under the
        // partner hub's path, so either half fills the same slot.
        if (record == nullptr && pairing_ != 0) {
          const std::string partner = topology_.PartnerPath(hub);
          if (!partner.empty()) record = ProductionRecordOn(partner, port);
        }
        if (record != nullptr) out[next] = *record;
        ++next;
      }
    }
  });
}

uint32_t CHubManager::FillPortTableByPorts(UsbPortTable* table, uint32_t slots) {
  return Fill(table, slots,
              [this](UsbPortTable& out, uint32_t usable) { FillBySlotList(out, usable, false); });
}

uint32_t CHubManager::FillPortTableByTraces(UsbPortTable* table, uint32_t slots) {
  return Fill(table, slots,
              [this](UsbPortTable& out, uint32_t usable) { FillBySlotList(out, usable, true); });
}

// PORT_<i> (locations) or PORTTRACE_<i> (traces): a known drive goes to the slot that names it,
// on either half of its hub with pairing; a new one takes the first free slot without an entry,
// which is then named after it.
void CHubManager::FillBySlotList(UsbPortTable& table, uint32_t usable, bool traces) {
  HubConfigFile::SlotList& entries = traces ? config_.traces() : config_.ports();
  auto key_of = [traces](const UsbPortRecord& record) {
    return traces ? record.port_trace : Location(record.hub_number, record.connection_index);
  };
  auto partner_of = [this, traces](const std::string& key) {
    return traces ? topology_.PartnerTrace(key) : topology_.PartnerLocation(key, key);
  };
  // One flag per drive, so a drive that matches two entries, say its own key and its partner's, is
  // shown only once.
  std::vector<uint8_t> placed(production_ports_.size(), 0);
  for (uint32_t slot = 0; slot < usable; ++slot) {
    if (entries[slot].empty()) continue;
    for (size_t r = 0; r < production_ports_.size(); ++r) {
      if (placed[r] != 0) continue;
      const std::string key = key_of(production_ports_[r]);
      if (key == entries[slot] || (pairing_ != 0 && partner_of(key) == entries[slot])) {
        table[slot] = production_ports_[r];
        placed[r] = 1;
        break;
      }
    }
  }
  // With learning off, drives that no entry names are left out of the table and the entries stay
  // as they are.
  if (learning_off_ != 0) return;
  for (size_t r = 0; r < production_ports_.size(); ++r) {
    if (placed[r] != 0) continue;
    const UsbPortRecord& record = production_ports_[r];
    std::string key = key_of(record);
    // A drive that does not report kBcdUsb30 is entered under its partner's key where there is
    // one. The first pass compares both keys, so the entry still finds the drive on either half.
    if (pairing_ != 0 &&
        platform::UsbDeviceDescriptor(record.device_descriptor).bcd_usb() != kBcdUsb30) {
      std::string partner = partner_of(key);
      if (!partner.empty()) key = std::move(partner);
    }
    // A drive whose entry lies beyond the slots in use keeps it; a second entry would be lost
    // as a duplicate at the next load anyway.
    if (std::find(entries.begin(), entries.end(), key) != entries.end()) continue;
    // A slot is free only if it has neither a drive nor an entry: an entry whose drive is absent
    // keeps its slot reserved.
    uint32_t slot = 0;
    while (slot < usable && (table[slot].valid != 0 || !entries[slot].empty())) ++slot;
    // Slots are only ever taken in this loop, so once none is free the remaining drives cannot get
    // one either.
    if (slot == usable) break;
    entries[slot] = key;
    table[slot] = record;
  }
}

uint32_t CHubManager::FillPortTableByHubChain(UsbPortTable* table, uint32_t slots) {
  return Fill(table, slots,
              [this](UsbPortTable& out, uint32_t usable) { FillByHubChain(out, usable, false); });
}

uint32_t CHubManager::FillPortTableByHubChainReversed(UsbPortTable* table, uint32_t slots) {
  return Fill(table, slots,
              [this](UsbPortTable& out, uint32_t usable) { FillByHubChain(out, usable, true); });
}

// Walks hubs named kHubChainName plus a number from 1 upwards, with kHubChainPorts slots for each.
// Reversing turns round the ports within a hub, not the order of the hubs; missing hubs and empty
// ports still use up their slots.
void CHubManager::FillByHubChain(UsbPortTable& table, uint32_t usable, bool reversed) {
  uint32_t next = 0;
  for (uint32_t instance = 1; instance <= kHubChainInstances; ++instance) {
    const std::string name = kHubChainName + std::to_string(instance);
    for (uint32_t i = 0; i < kHubChainPorts; ++i) {
      if (next >= usable) return;
      const uint32_t port = reversed ? kHubChainPorts - i : i + 1;
      if (const UsbPortRecord* record = ProductionRecordOn(name, port)) table[next] = *record;
      ++next;
    }
  }
}

uint32_t CHubManager::FillPortTableByRootHub30(UsbPortTable* table, uint32_t slots) {
  return Fill(table, slots, [this](UsbPortTable& out, uint32_t usable) {
    uint32_t next = 0;
    for (const ForcedHub& hub : forced_hubs_) {
      // A USB 3.0 root hub lists each socket twice: port p and its other-speed lane p + n.
      const bool folded = ContainsIgnoringCase(hub.name, kUsb3RootHubName);
      const uint32_t sockets = folded ? hub.port_count / 2 : hub.port_count;
      for (uint32_t port = 1; port <= sockets; ++port) {
        if (next >= usable) return;
        const UsbPortRecord* record = ProductionRecordOn(hub.name, port);
        // With 8 listed ports there are 4 sockets: socket 1 is looked up as port 1, then as port
        // 5. Only an empty lower port leads to the second look-up.
        if (record == nullptr && folded) record = ProductionRecordOn(hub.name, port + sockets);
        if (record != nullptr) out[next] = *record;
        ++next;
      }
    }
  });
}

uint32_t CHubManager::FillPortTableInScanOrder(UsbPortTable* table, uint32_t slots) {
  return Fill(table, slots, [this](UsbPortTable& out, uint32_t usable) {
    // No gaps here: when a drive goes, the ones after it move up, so a slot does not stand for a
    // fixed socket.
    for (uint32_t slot = 0; slot < usable && slot < production_ports_.size(); ++slot) {
      out[slot] = production_ports_[slot];
    }
  });
}

uint32_t CHubManager::FillPortTableForHubType(uint32_t config_hub_type, UsbPortTable* table,
                                              uint32_t slots) {
  switch (static_cast<ConfigHubType>(config_hub_type)) {
    case ConfigHubType::kHubList:
      return FillPortTable(table, slots);
    case ConfigHubType::kPorts:
      return FillPortTableByPorts(table, slots);
    case ConfigHubType::kHubChain:
      return FillPortTableByHubChain(table, slots);
    case ConfigHubType::kHubChainReversed:
      return FillPortTableByHubChainReversed(table, slots);
    case ConfigHubType::kTraces:
      return FillPortTableByTraces(table, slots);
    case ConfigHubType::kRootHub30:
      return FillPortTableByRootHub30(table, slots);
  }
  // A type without an order of its own still empties the table and returns 0, so no drives of an
  // earlier fill remain.
  return Fill(table, slots, [](UsbPortTable&, uint32_t) {});
}

}  // namespace station
