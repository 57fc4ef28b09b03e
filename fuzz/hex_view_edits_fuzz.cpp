// The hex view's editing over bytes it did not write (a device's parameter block, a pasted
// clipboard) and any sequence of operator keys, clicks and clipboard commands.
// Input: a start offset, a byte count (8 bits) and the data, then operations of three bytes each
// (operation, two arguments).
// Invariants: the length is the buffer's size; top, cursor and selection stay within the data;
// the rows painted never reach past the data; GetDataAt never writes past n.
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "station/ui/dialogs/hex_view_model.h"

namespace {

using station::ui::CHexViewModel;
using station::ui::HexKey;

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckInvariants(const CHexViewModel& view) {
  const int length = view.Length();
  Check(static_cast<size_t>(length) == view.Bytes().size());
  Check(view.Top() >= 0 && view.Top() <= std::max(length, 0));
  Check(view.Cursor() >= 0 && view.Cursor() <= length);
  if (view.HasSelection()) {
    Check(view.SelectionStart() >= 0 && view.SelectionEnd() <= length);
  }
  for (int row = 0; row < view.VisibleRows(); ++row) {
    Check(view.RowFirstOffset(row) + view.RowByteCount(row) <= length);
    Check(view.RowByteCount(row) > 0);
  }
  Check(view.MaxTop() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  CHexViewModel view;
  const int start = input.U8();
  const auto bytes = input.Take(input.U8());
  view.SetData(bytes.data(), static_cast<int>(bytes.size()), start, (start & 1) != 0);
  view.Layout(input.U8() % 12);
  CheckInvariants(view);
  for (int step = 0; step < 200 && !input.Rest().empty(); ++step) {
    const uint8_t operation = input.U8();
    const uint8_t a = input.U8();
    const uint8_t b = input.U8();
    switch (operation % 12) {
      case 0:
        view.OnKey(static_cast<HexKey>(a % 11), (b & 1) != 0, (b & 2) != 0);
        break;
      case 1:
        view.OnChar(static_cast<char>(a));
        break;
      case 2:
        view.OnMouseDown(a % 90, b % 20);
        break;
      case 3:
        view.OnMouseDrag(a % 90, b % 20);
        view.OnMouseUp();
        break;
      case 4:
        view.Paste(std::vector<uint8_t>(a % 8, b));
        break;
      case 5:
        view.Cut();
        break;
      case 6:
        view.Clear();
        break;
      case 7:
        view.SelectAll();
        break;
      case 8:
        view.ScrollLines(static_cast<int8_t>(a));
        break;
      case 9:
        view.ScrollThumb(static_cast<int8_t>(a));
        break;
      case 10:
        view.SetBytesPerRow(static_cast<int8_t>(a) % 40);
        view.Layout(b % 12);
        break;
      default: {
        const int n = a % 16;
        std::vector<uint8_t> out(static_cast<size_t>(n) + 4, 0xEE);
        view.GetDataAt(out.data(), n, static_cast<int8_t>(b));
        for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) Check(out[i] == 0xEE);
        break;
      }
    }
    CheckInvariants(view);
  }
  return 0;
}
