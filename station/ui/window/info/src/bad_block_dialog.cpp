/*
 * Shows the blocks of one chip as a grid, 16 to a row, with an "X" at each marked one. The
 * constructor builds empty columns; SetData fills them and can be called again for other data.
 * MarkedBlocks turns the cells back into block numbers, so it reports what is displayed, not what
 * was passed in.
 */
#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>

#include "station/ui/window/device_info_dialog.h"

namespace station::ui::window {

namespace {
constexpr int kColumnWidth = 30;
constexpr uint8_t kStateBad = 0x00;
constexpr uint8_t kStateMarked = 0xF0;
}  // namespace

CBadBlockDlg::CBadBlockDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Bad Block", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  // The width holds the row-number column, the 16 block columns and 30 spare: 30 * 17 + 30 = 540.
  grid_ = new wxListCtrl(this, kInfoGrid, wxDefaultPosition,
                         FromDIP(wxSize(kColumnWidth * (kMapColumns + 1) + 30, 360)),
                         wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL);
  grid_->AppendColumn("#", wxLIST_FORMAT_LEFT, FromDIP(kColumnWidth));
  for (int c = 0; c < kMapColumns; ++c) {
    grid_->AppendColumn(wxString::Format("%d", c), wxLIST_FORMAT_CENTER, FromDIP(kColumnWidth));
  }
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid_, 1, wxEXPAND | wxALL, 8);
  column->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(column);
}

void CBadBlockDlg::SetData(const std::vector<uint8_t>& states, uint32_t count,
                           const std::string& title, int mode) {
  title_ = title;
  grid_->DeleteAllItems();
  // `count` sets the number of rows, but only blocks with a state can be marked; later ones stay
  // blank. Rows round up: 128 blocks give 8, 130 give 9.
  const uint32_t shown = std::min<uint32_t>(count, static_cast<uint32_t>(states.size()));
  const uint32_t rows = (count + kMapColumns - 1) / kMapColumns;
  for (uint32_t r = 0; r < rows; ++r) {
    grid_->InsertItem(static_cast<long>(r), wxString::Format("%u", r + 1));
  }
  for (uint32_t n = 0; n < shown; ++n) {
    const uint8_t state = states[n];
    const bool bad =
        mode == kMapModeQuery ? state == '?' : (state == kStateBad || state == kStateMarked);
    if (bad) {
      // Column 0 holds the row number, hence the + 1: block 40 lands in row 2, column 9, under the
      // heading "8". Its row must already have been inserted.
      grid_->SetItem(static_cast<long>(n / kMapColumns), static_cast<int>(n % kMapColumns) + 1,
                     "X");
    }
  }
  SetTitle(wxString::FromUTF8(title_));
}

std::vector<uint32_t> CBadBlockDlg::MarkedBlocks() const {
  std::vector<uint32_t> marked;
  for (long r = 0; r < grid_->GetItemCount(); ++r) {
    for (int c = 1; c <= kMapColumns; ++c) {
      if (grid_->GetItemText(r, c) == "X") {
        // Reverses SetData's placing: row 2, column 9 gives 2 * 16 + 8 = 40. Walking row by row
        // returns the blocks in ascending order.
        marked.push_back(static_cast<uint32_t>(r) * kMapColumns + static_cast<uint32_t>(c - 1));
      }
    }
  }
  return marked;
}

}  // namespace station::ui::window
