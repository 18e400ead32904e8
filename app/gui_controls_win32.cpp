/*
 * Provides four owner-drawn or subclassed Win32 controls: an edit that shows a tracked balloon tip
 * while Caps Lock is on and it has the focus, an underlined link-style button that polls the
 * cursor with a timer to redraw on hover, a progress meter with its own window class that splits a
 * filled and an empty part and draws its caption over both, and a log list box whose rows wrap to
 * its width. The OnMessage handlers return true only after filling *result themselves, through
 * CallDefault, and false otherwise. In the list box each item's data is either an index into
 * entries_ or kNoticeBase plus an index into notices_; ItemLine resolves it, and MeasureItem and
 * DrawItem both go through LayOut, so an item is drawn in exactly the rows it was measured for.
 */
#include "app/gui_controls_win32.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/path.h"

// ------------------------------------------------------------ CBalloonEdit

CBalloonEdit::~CBalloonEdit() {
  // tip_ is already null when WM_DESTROY has run, so the tip is destroyed at most once.
  if (tip_) DestroyWindow(tip_);
}

void CBalloonEdit::OnAttached() {
  // The tip is owned by the edit's window, and with TTF_TRACK and TTF_ABSOLUTE it stays where
  // TTM_TRACKPOSITION puts it rather than following the mouse.
  tip_ = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_BALLOON | TTS_ALWAYSTIP | TTS_NOPREFIX,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr, AppInstance(),
                         nullptr);
  if (!tip_) return;
  SendMessageA(tip_, TTM_SETTITLEA, TTI_INFO, reinterpret_cast<LPARAM>("Tavro"));
  SendMessageA(tip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, -1);
  SetWindowPos(tip_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  TOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = Handle();
  // With TTF_IDISHWND the tool is named by the edit's handle; UpdateTip and OnMessage build the
  // same hwnd and uId pair to address it.
  tool.uId = reinterpret_cast<UINT_PTR>(Handle());
  tool.lpszText = const_cast<char*>("Caps Lock is on.");
  SendMessageA(tip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void CBalloonEdit::UpdateTip() {
  if (!tip_) return;
  // The low bit of GetKeyState is the toggle state, so the tip is wanted only while Caps Lock is
  // toggled on and this edit has the keyboard focus.
  bool capsLock = (GetKeyState(VK_CAPITAL) & 1) != 0 && GetFocus() == Handle();
  TOOLINFOA tool = {};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.hwnd = Handle();
  tool.uId = reinterpret_cast<UINT_PTR>(Handle());
  if (capsLock) {
    RECT box;
    GetWindowRect(Handle(), &box);
    // GetWindowRect gives screen coordinates, which an absolute tracking tip expects: the tip sits
    // 10 pixels right of the edit's left edge, at its bottom.
    SendMessageA(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(box.left + 10, box.bottom));
    SendMessageA(tip_, TTM_UPDATE, 0, 0);
  }
  // TTM_TRACKACTIVATE is sent only on a change; shown_ mirrors whether the tip is showing.
  if (capsLock != shown_) {
    SendMessageA(tip_, TTM_TRACKACTIVATE, capsLock ? TRUE : FALSE, reinterpret_cast<LPARAM>(&tool));
    shown_ = capsLock;
  }
}

bool CBalloonEdit::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_CHAR:
      *result = CallDefault(message, wParam, lParam);  // the edit takes the character first
      // Checked after each character, the moment Caps Lock matters; true is returned because
      // *result already holds the default result.
      UpdateTip();
      return true;
    case WM_KEYUP:
      if (wParam == VK_CAPITAL) UpdateTip();
      return false;
    case WM_DESTROY:
      if (tip_) DestroyWindow(tip_);  // owned by the edit; gone with it in any case
      tip_ = nullptr;
      shown_ = false;
      return false;
    case WM_KILLFOCUS:
    case WM_SHOWWINDOW:
      *result = CallDefault(message, wParam, lParam);
      // Losing the focus or a show or hide hides the tip; it returns only at the next character or
      // Caps Lock key-up.
      if (tip_ && shown_) {
        TOOLINFOA tool = {};
        tool.cbSize = TTTOOLINFOA_V2_SIZE;
        tool.hwnd = Handle();
        tool.uId = reinterpret_cast<UINT_PTR>(Handle());
        SendMessageA(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
        shown_ = false;
      }
      return true;
  }
  return false;
}

// ------------------------------------------------------------- CLinkButton

bool CLinkButton::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT*) {
  switch (message) {
    // The coordinates are signed client coordinates. On entering, hovered_ is set, a 100 ms timer
    // starts and the button repaints at once in the hover colour.
    case WM_MOUSEMOVE: {
      RECT client;
      GetClientRect(Handle(), &client);
      POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      if (PtInRect(&client, point)) {
        if (!hovered_) {
          hovered_ = true;
          SetTimer(Handle(), kHoverTimer, 100, nullptr);
          RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
      } else {
        // A move reported outside the client area only clears the flag; the timer repaints and
        // stops on its next tick.
        hovered_ = false;
      }
      return false;
    }
    case WM_TIMER:
      // Every 100 ms the cursor is checked in client coordinates; once it has left, the button
      // repaints in its normal colour and the timer stops until the next entry.
      if (wParam == kHoverTimer) {
        POINT cursor;
        GetCursorPos(&cursor);
        ScreenToClient(Handle(), &cursor);
        RECT client;
        GetClientRect(Handle(), &client);
        if (!PtInRect(&client, cursor)) {
          hovered_ = false;
          RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
          KillTimer(Handle(), kHoverTimer);
        }
      }
      return false;
    case WM_DESTROY:
      KillTimer(Handle(), kHoverTimer);
      return false;
  }
  (void)wParam;
  return false;
}

void CLinkButton::DrawItem(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT client;
  GetClientRect(Handle(), &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));

  HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
  LOGFONTA description = {};
  // An underlined copy of the button's font, or of the default GUI font when the button has none,
  // is made for each paint and deleted once the old font is selected back.
  GetObjectA(font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT), sizeof description, &description);
  description.lfUnderline = TRUE;
  HFONT underlined = CreateFontIndirectA(&description);
  HGDIOBJ oldFont = SelectObject(dc, underlined);

  RECT text = client;
  COLORREF colour;
  // Pressed: dark blue, shifted one pixel right and down; otherwise magenta while hovered, else
  // blue.
  if (item.itemState & ODS_SELECTED) {
    colour = RGB(0, 0, 150);
    OffsetRect(&text, 1, 1);
  } else {
    colour = hovered_ ? RGB(255, 0, 255) : RGB(0, 0, 255);
  }
  COLORREF oldColour = SetTextColor(dc, colour);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  char caption[256];
  // The caption is read into 256 bytes, so a longer one is drawn cut short.
  GetWindowTextA(Handle(), caption, sizeof caption);
  DrawTextA(dc, caption, -1, &text, 0);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  SelectObject(dc, oldFont);
  DeleteObject(underlined);
}

// ---------------------------------------------------------- CProgressMeter

CProgressMeter::~CProgressMeter() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

bool CProgressMeter::Create(DWORD style, const RECT& rect, HWND parent, int id) {
  className_ = "TavroProgressMeter";
  WNDCLASSA wc = {};
  // The class is registered only once per instance; later meters find it and reuse it.
  if (!GetClassInfoA(AppInstance(), className_.c_str(), &wc)) {
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = AppInstance();
    wc.lpszClassName = className_.c_str();
    if (!RegisterClassA(&wc)) return false;
  }
  // this travels as the creation parameter, which WindowProc stores at WM_NCCREATE.
  hwnd_ = CreateWindowExA(WS_EX_CLIENTEDGE, className_.c_str(), "", style, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          AppInstance(), this);
  return hwnd_ != nullptr;
}

// Each value is kept as two 32-bit halves (0x100000005 becomes low 5, high 1) and Paint puts them
// back together; RDW_UPDATENOW repaints before returning.
void CProgressMeter::SetValues(uint64_t base, uint64_t position, uint64_t end) {
  baseLow_ = static_cast<uint32_t>(base);
  baseHigh_ = static_cast<uint32_t>(base >> 32);
  positionLow_ = static_cast<uint32_t>(position);
  positionHigh_ = static_cast<uint32_t>(position >> 32);
  endLow_ = static_cast<uint32_t>(end);
  endHigh_ = static_cast<uint32_t>(end >> 32);
  if (hwnd_) RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

LRESULT CALLBACK CProgressMeter::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE comes before WM_CREATE, so every later message finds the object; any message
  // before it sees a null self.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CProgressMeter*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (self) self->Paint(dc);
      EndPaint(window, &paint);
      return 0;
    }
    // The default handler stores the new text but does not repaint the custom drawing.
    case WM_SETTEXT: {
      LRESULT result = DefWindowProcA(window, message, wParam, lParam);
      InvalidateRect(window, nullptr, FALSE);
      return result;
    }
    case WM_NCDESTROY:
      // WM_NCDESTROY is the window's last message: hwnd_ is cleared so the destructor does not
      // destroy it again.
      if (self) self->hwnd_ = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void CProgressMeter::Paint(HDC dc) {
  RECT client;
  GetClientRect(hwnd_, &client);
  char text[64];
  GetWindowTextA(hwnd_, text, sizeof text);

  int64_t base = static_cast<int64_t>((static_cast<uint64_t>(baseHigh_) << 32) | baseLow_);
  int64_t position = static_cast<int64_t>((static_cast<uint64_t>(positionHigh_) << 32) | positionLow_);
  int64_t end = static_cast<int64_t>((static_cast<uint64_t>(endHigh_) << 32) | endLow_);
  int64_t done = position - base;
  int64_t range = end - base;
  LONG split = client.left;
  if (done > 0 && range > 0) {
    // The share is taken in long double, so no 64-bit product can overflow: base 100, position
    // 150, end 300 on a bar 200 pixels wide from 0 gives 0.25 and a split at 50. Nothing done, or
    // no positive range, leaves the bar empty.
    long double share = static_cast<long double>(done) / static_cast<long double>(range);
    long double x = client.left + share * (client.right - client.left);
    if (x > client.right) x = client.right;  // beyond the end: the whole bar
    split = static_cast<LONG>(x);
  }

  RECT filled = client, empty = client;
  filled.right = split;
  empty.left = split;
  FillRect(dc, &filled, GetSysColorBrush(COLOR_ACTIVECAPTION));
  FillRect(dc, &empty, GetSysColorBrush(COLOR_BTNHIGHLIGHT));

  // The caption uses the parent's font.
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(GetParent(hwnd_), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColour = GetTextColor(dc);
  UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

  // The caption is drawn twice over the whole client area, clipped first to the filled part in
  // white and then to the empty part in black, so a character that straddles the split changes
  // colour within itself.
  HRGN clip = CreateRectRgnIndirect(&filled);
  SelectClipRgn(dc, clip);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT area = client;
  DrawTextA(dc, text, -1, &area, format);
  DeleteObject(clip);

  clip = CreateRectRgnIndirect(&empty);
  SelectClipRgn(dc, clip);
  SetTextColor(dc, RGB(0, 0, 0));
  area = client;
  DrawTextA(dc, text, -1, &area, format);
  DeleteObject(clip);
  // Clipping is removed before the DC goes back to EndPaint.
  SelectClipRgn(dc, nullptr);

  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (oldFont) SelectObject(dc, oldFont);
}

// ------------------------------------------------------------- CLogListBox

void CLogListBox::ClearItems() {
  SendMessageA(Handle(), LB_RESETCONTENT, 0, 0);
  // Only the notices are dropped; entries_ slots stay and are overwritten by index as entries are
  // inserted again.
  notices_.clear();
}

void CLogListBox::InsertEntryAtTop(int index, const LogEntry& entry) {
  // The item data is the entry's own index, so ItemLine can read it back; each entry goes in at
  // row 0, the newest on top.
  if (index < 0 || index >= CRunLog::kMaxEntries) return;
  if (entries_.size() <= static_cast<size_t>(index)) entries_.resize(static_cast<size_t>(index) + 1);
  entries_[static_cast<size_t>(index)] = entry;
  SendMessageA(Handle(), LB_INSERTSTRING, 0, static_cast<LPARAM>(index));
}

void CLogListBox::InsertNoticeAtTop(const std::string& text) {
  notices_.push_back(text);
  // A notice's item data is kNoticeBase plus its place in notices_.
  SendMessageA(Handle(), LB_INSERTSTRING, 0, kNoticeBase + static_cast<LPARAM>(notices_.size()) - 1);
}

bool CLogListBox::ItemLine(ULONG_PTR data, std::string* text, LogKind* kind) const {
  // Entries are tested first: any data below entries_.size() is read as an entry.
  if (data < entries_.size()) {
    *text = entries_[data].text;
    *kind = entries_[data].kind;
    return true;
  }
  if (data >= static_cast<ULONG_PTR>(kNoticeBase) && data - kNoticeBase < notices_.size()) {
    *text = notices_[data - kNoticeBase];
    *kind = Message;
    return true;
  }
  return false;
}

int CLogListBox::SelectedEntry() const {
  LRESULT item = SendMessageA(Handle(), LB_GETCURSEL, 0, 0);
  if (item == LB_ERR) return -1;
  LRESULT data = SendMessageA(Handle(), LB_GETITEMDATA, static_cast<WPARAM>(item), 0);
  // Notices and unknown data count as no selection (-1).
  if (data == LB_ERR || data < 0 || static_cast<size_t>(data) >= entries_.size()) return -1;
  return static_cast<int>(data);
}

namespace {

// The rows of text within width pixels: each row as many characters as fit,
// broken after the last blank or path separator of the row when there is one
// (none from `together` on: a file's name stays on one row if it can), else
// within the word; never inside a double-byte character.
std::vector<std::string> WrapRows(HDC dc, const std::string& text, int width, size_t together = std::string::npos) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (start < text.size()) {
    const char* begin = text.c_str() + start;
    size_t fit = 0, lastBreak = 0;  // bytes of the row; bytes up to the last break after a blank or separator
    // Each step measures the whole start of the row up to the next character, and the first
    // character is always taken even when it alone is wider than width, so every pass moves on.
    for (const char* p = begin; *p;) {
      const char* next = CharNextA(p);
      SIZE extent = {};
      GetTextExtentPoint32A(dc, begin, static_cast<int>(next - begin), &extent);
      if (extent.cx > width && fit > 0) break;
      fit = static_cast<size_t>(next - begin);
      const bool breakable = *p == ' ' || *p == '\\' || *p == '/';
      // A break counts only up to together: with together at a file name's start, a blank inside
      // the name never ends a row, so the name wraps only when it is wider than a row.
      if (breakable && start + fit <= together) lastBreak = fit;
      p = next;
    }
    const bool last = start + fit >= text.size();
    // The last row is taken whole; any other ends just after its last blank or separator when it
    // has one, else where the width ran out.
    const size_t take = !last && lastBreak > 0 ? lastBreak : fit;
    rows.push_back(text.substr(start, take));
    start += take;
    while (start < text.size() && text[start] == ' ') ++start;  // a row does not begin with blanks
  }
  // Empty text still gives one empty row, so the item keeps one row's height.
  if (rows.empty()) rows.emplace_back();
  return rows;
}

// The advance of each byte of text: how much wider each longer start of it
// measures. A double-byte character's two advances add up to its own, however
// the font's character set splits them.
std::vector<INT> Advances(HDC dc, const std::string& text) {
  std::vector<INT> advances(text.size(), 0);
  INT before = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    SIZE extent = {};
    // On a failed measurement the list is empty and ExtTextOutA falls back to the font's own
    // spacing.
    if (!GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(i + 1), &extent)) return {};
    advances[i] = extent.cx - before;
    before = extent.cx;
  }
  return advances;
}

}  // namespace

int CLogListBox::RowWidth() const {
  RECT client;
  GetClientRect(Handle(), &client);
  // Two pixels less, for DrawItem's one-pixel inset on each side; never below 1.
  const int width = client.right - client.left - 2;
  return width < 1 ? 1 : width;
}

std::vector<std::string> CLogListBox::LayOut(HDC dc, const std::string& text) const {
  // A row's last glyph may draw a pixel or two past its width: room is left for it.
  const int width = std::max(1, RowWidth() - 3);
  // The path is what follows the last " : "; the file's name, its last part.
  const size_t colon = text.rfind(" : ");
  const size_t pathStart = colon == std::string::npos ? std::string::npos : colon + 3;
  // Never the second byte of a double-byte character, which may be a backslash.
  const size_t separator = platform::FindLastSeparator(text);
  // The line is shortened only when its last separator lies after the " : ", inside the path.
  const bool path = pathStart != std::string::npos && separator != std::string::npos && separator > pathStart;
  std::vector<std::string> rows = WrapRows(dc, text, width, path ? separator + 1 : std::string::npos);
  if (rows.size() <= kMaxRows || !path) return rows;
  // Keep `kept` bytes of the path's start (whole characters), then "...", then
  // the separator and the name; as many as the rows allow.
  auto shortened = [&](size_t kept) { return text.substr(0, pathStart + kept) + "..." + text.substr(separator); };
  // The name starts 3 bytes later in the shortened line than in the line.
  auto wrap = [&](size_t kept) { return WrapRows(dc, shortened(kept), width, pathStart + kept + 4); };
  std::vector<size_t> cuts;  // character boundaries within the path, before the separator
  for (const char* p = text.c_str() + pathStart; p < text.c_str() + separator; p = CharNextA(p)) {
    cuts.push_back(static_cast<size_t>(p - text.c_str()) - pathStart);
  }
  // At least kMaxRows; more only when even the shortest form, no path start kept, needs more rows.
  const size_t allowed = std::max(kMaxRows, wrap(0).size());
  // cuts[0] is 0, which fits by the choice of allowed; the search finds the longest kept start
  // that still fits. With high at cuts.size() the whole path is never tried again, as it was
  // already too tall.
  size_t low = 0, high = cuts.size();  // cuts[low] fits; cuts[high] (if any) does not
  while (high - low > 1) {
    const size_t middle = (low + high) / 2;
    if (wrap(cuts[middle]).size() <= allowed) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return wrap(cuts.empty() ? 0 : cuts[low]);
}

void CLogListBox::MeasureItem(MEASUREITEMSTRUCT& item) {
  std::string text;
  LogKind kind;
  // Unknown item data leaves the item at its default size.
  if (!ItemLine(item.itemData, &text, &kind)) return;
  HDC dc = GetDC(Handle());
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SIZE letter = {};
  GetTextExtentPoint32A(dc, "A", 1, &letter);
  const size_t rows = LayOut(dc, text).size();
  if (oldFont) SelectObject(dc, oldFont);
  ReleaseDC(Handle(), dc);
  // One letter height per row plus 3 pixels for the inset and the dotted line: letter height 16
  // and 2 rows give 35.
  item.itemHeight = static_cast<UINT>(letter.cy * static_cast<int>(rows) + 3);
  item.itemWidth = static_cast<UINT>(RowWidth());
}

void CLogListBox::DrawItem(const DRAWITEMSTRUCT& item) {
  std::string text;
  LogKind kind;
  // An itemID of -1 comes when the list has no items; nothing is drawn.
  if (item.itemID == static_cast<UINT>(-1) || !ItemLine(item.itemData, &text, &kind)) return;
  HDC dc = item.hDC;
  const COLORREF red = RGB(255, 50, 0);
  COLORREF oldText = GetTextColor(dc);
  COLORREF oldBack = GetBkColor(dc);
  COLORREF fill;
  if (item.itemState & ODS_SELECTED) {
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    // A selected error row keeps the red background, with the highlight text colour.
    fill = kind == Error ? red : GetSysColor(COLOR_HIGHLIGHT);
  } else {
    if (kind == Error) SetTextColor(dc, red);
    fill = GetBkColor(dc);
  }
  if (kind == Error && (item.itemState & ODS_SELECTED)) SetBkColor(dc, red);
  HBRUSH brush = CreateSolidBrush(fill);
  FillRect(dc, &item.rcItem, brush);
  DeleteObject(brush);

  // Row by row, as measured, inside the rectangle shrunk by one pixel.
  RECT area = item.rcItem;
  InflateRect(&area, -1, -1);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SIZE letter = {};
  GetTextExtentPoint32A(dc, "A", 1, &letter);
  int top = area.top;
  for (const std::string& row : LayOut(dc, text)) {
    // Each character where the layout measured it, so that a row ends where it was measured to end.
    const std::vector<INT> advances = Advances(dc, row);
    // ETO_CLIPPED keeps each row inside the inset rectangle, and the advances set every character
    // where LayOut measured it.
    ExtTextOutA(dc, area.left, top, ETO_CLIPPED, &area, row.c_str(), static_cast<UINT>(row.size()),
                advances.empty() ? nullptr : advances.data());
    top += letter.cy;
  }
  if (oldFont) SelectObject(dc, oldFont);

  HPEN pen = CreatePen(PS_DOT, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  // The dotted line runs along the item's bottom pixel row, inside the height MeasureItem left for
  // it.
  MoveToEx(dc, item.rcItem.left, item.rcItem.bottom - 1, nullptr);
  LineTo(dc, item.rcItem.right, item.rcItem.bottom - 1);
  SelectObject(dc, oldPen);
  DeleteObject(pen);

  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
}
