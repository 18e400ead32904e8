// Texts of the real program seen from outside: a window's pixels taken from
// the screen, a text drawn here with the font the program uses (made from the
// program's own dialog templates, as the dialog manager makes it), that text
// looked for among the window's pixels, and its width measured against a
// control.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gui_kit_win32.h"

#include <commctrl.h>

namespace guikit {

// Dialog templates of the program.
enum { kMainTemplate = 102, kAboutTemplate = 130, kMessageTemplate = 131, kPageTemplate = 9 };

struct Pixels {
  int width = 0, height = 0;
  std::vector<COLORREF> colour;  // row by row
  COLORREF At(int x, int y) const {
    return colour[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  bool operator==(const Pixels& o) const { return width == o.width && height == o.height && colour == o.colour; }
};

// The pixels of a rectangle of the window (client coordinates), as the screen shows them.
inline Pixels TakePixels(HWND window, const RECT& rect) {
  Pixels taken;
  taken.width = std::max(0L, rect.right - rect.left);
  taken.height = std::max(0L, rect.bottom - rect.top);
  taken.colour.resize(static_cast<size_t>(taken.width) * static_cast<size_t>(taken.height));
  POINT origin = {rect.left, rect.top};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, std::max(1, taken.width), std::max(1, taken.height));
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, taken.width, taken.height, screen, origin.x, origin.y, SRCCOPY);
  for (int y = 0; y < taken.height; ++y) {
    for (int x = 0; x < taken.width; ++x) {
      taken.colour[static_cast<size_t>(y) * static_cast<size_t>(taken.width) + static_cast<size_t>(x)] =
          GetPixel(memory, x, y);
    }
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return taken;
}

// The advance of each byte of text in dc, as the run log draws its rows: how
// much wider each longer start of it measures.
inline std::vector<INT> MeasuredAdvances(HDC dc, const std::string& text) {
  std::vector<INT> advances(text.size(), 0);
  INT before = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    SIZE extent = {};
    if (!GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(i + 1), &extent)) return {};
    advances[i] = extent.cx - before;
    before = extent.cx;
  }
  return advances;
}

// The text on one line in font and colour over background, with room around
// it. With `measured`, each character stands where the measured extents put
// it, as the run log draws its rows (a control draws its caption as the
// system spaces it, which under Wine may differ by a pixel per character).
inline Pixels DrawnText(HFONT font, const std::string& text, COLORREF background, COLORREF colour,
                        bool measured = false) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ oldFont = SelectObject(memory, font);
  SIZE extent = {};
  GetTextExtentPoint32A(memory, text.c_str(), static_cast<int>(text.size()), &extent);
  Pixels drawn;
  drawn.width = extent.cx + 8;
  drawn.height = extent.cy + 4;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, drawn.width, drawn.height);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  RECT all = {0, 0, drawn.width, drawn.height};
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(memory, &all, brush);
  DeleteObject(brush);
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, colour);
  const std::vector<INT> advances = measured ? MeasuredAdvances(memory, text) : std::vector<INT>();
  ExtTextOutA(memory, 4, 2, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()),
              advances.empty() ? nullptr : advances.data());
  drawn.colour.resize(static_cast<size_t>(drawn.width) * static_cast<size_t>(drawn.height));
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      drawn.colour[static_cast<size_t>(y) * static_cast<size_t>(drawn.width) + static_cast<size_t>(x)] =
          GetPixel(memory, x, y);
    }
  }
  SelectObject(memory, oldBitmap);
  SelectObject(memory, oldFont);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return drawn;
}

// Whether every inked pixel of `text` (drawn over background) appears in
// `shown` at one place, the pixels between them included: the whole text is
// in sight there, neither cut nor shortened. Within a line, the glyph before
// the text may reach into its first columns: `leftEdge` columns are then left
// out of the comparison (none on the right: a text that ends a line must show
// its last column).
inline bool Shows(const Pixels& shown, const Pixels& text, COLORREF background, int leftEdge = 0) {
  int left = text.width, right = -1, top = text.height, bottom = -1;
  for (int y = 0; y < text.height; ++y) {
    for (int x = 0; x < text.width; ++x) {
      if (text.At(x, y) == background) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return true;  // nothing to see
  if (right - left > 4 * leftEdge) left += leftEdge;
  const int w = right - left + 1, h = bottom - top + 1;
  for (int oy = 0; oy + h <= shown.height; ++oy) {
    for (int ox = 0; ox + w <= shown.width; ++ox) {
      bool same = true;
      for (int y = 0; y < h && same; ++y) {
        for (int x = 0; x < w; ++x) {
          if (shown.At(ox + x, oy + y) != text.At(left + x, top + y)) {
            same = false;
            break;
          }
        }
      }
      if (same) return true;
    }
  }
  return false;
}

// The colour most pixels of the rectangle have: a control's background.
inline COLORREF Background(const Pixels& pixels) {
  std::map<COLORREF, int> count;
  for (COLORREF c : pixels.colour) ++count[c];
  COLORREF most = RGB(255, 255, 255);
  int best = -1;
  for (const auto& entry : count) {
    if (entry.second > best) most = entry.first, best = entry.second;
  }
  return most;
}

// The width a text's ink takes in font: its extent (GetTextExtentPoint32),
// widened by a first glyph that reaches left of its cell and a last glyph
// that reaches right of it (a control clips them at its text's extent).
inline int InkWidth(HFONT font, const std::string& text) {
  if (text.empty()) return 0;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, font);
  SIZE extent = {};
  GetTextExtentPoint32A(memory, text.c_str(), static_cast<int>(text.size()), &extent);
  int width = extent.cx;
  ABC first = {}, last = {};
  const UINT a = static_cast<unsigned char>(text.front()), z = static_cast<unsigned char>(text.back());
  if (GetCharABCWidthsA(memory, a, a, &first) && first.abcA < 0) width -= first.abcA;
  if (GetCharABCWidthsA(memory, z, z, &last) && last.abcC < 0) width -= last.abcC;
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return width;
}

// The fonts the program's dialogs use, made from its own templates: each
// template is made into a hidden dialog here (Tavro.exe loaded as data), whose
// font is the one the dialog manager gives the program's dialog.
class ProgramFonts {
 public:
  explicit ProgramFonts(const std::string& program)
      : module_(LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)),
        parent_(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);  // the option tree's page holds a tree-view
  }
  ~ProgramFonts() {
    for (const auto& made : made_) DeleteObject(made.second);
    if (parent_) DestroyWindow(parent_);
    if (module_) FreeLibrary(module_);
  }
  ProgramFonts(const ProgramFonts&) = delete;
  ProgramFonts& operator=(const ProgramFonts&) = delete;

  // The font of template `id`, with its face replaced when `face` is given (as
  // the program does for its main and message dialogs) and its height set when
  // `height` is given (the option tree's font is its page's, 12 pixels high).
  HFONT Font(int id, const std::string& face = "", int height = 0) {
    const std::string key = std::to_string(id) + "|" + face + "|" + std::to_string(height);
    auto found = made_.find(key);
    if (found != made_.end()) return found->second;
    LOGFONTA description = {};
    if (!TemplateFont(id, &description)) return nullptr;
    if (!face.empty()) lstrcpynA(description.lfFaceName, face.c_str(), LF_FACESIZE);
    if (height != 0) {
      description.lfHeight = height;
      description.lfWidth = 0;
    }
    HFONT font = CreateFontIndirectA(&description);
    made_[key] = font;
    return font;
  }

  // The outer size of the dialog a template makes (to compare with the
  // program's: the same size means the same font underlies both).
  SIZE DialogSize(int id) {
    SIZE size = {};
    HWND dialog = Make(id);
    if (!dialog) return size;
    RECT rect;
    GetWindowRect(dialog, &rect);
    DestroyWindow(dialog);
    size.cx = rect.right - rect.left;
    size.cy = rect.bottom - rect.top;
    return size;
  }

 private:
  static INT_PTR CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
  HWND Make(int id) {
    return module_ ? CreateDialogParamA(module_, MAKEINTRESOURCEA(id), parent_, Ignore, 0) : nullptr;
  }
  bool TemplateFont(int id, LOGFONTA* description) {
    HWND dialog = Make(id);
    if (!dialog) return false;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    const bool got = font && GetObjectA(font, sizeof *description, description) != 0;
    DestroyWindow(dialog);
    return got;
  }

  HMODULE module_;
  HWND parent_;
  std::map<std::string, HFONT> made_;
};

}  // namespace guikit
