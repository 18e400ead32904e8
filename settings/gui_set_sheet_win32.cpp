/*
 * Shows the settings sheet and applies its options. RunSettingsSheet hands BindWithOwner and the
 * ISettingsOwner to a CSetSheet, whose one page runs that binder in build mode to fill the option
 * tree when the dialog opens, and again in apply mode when OK is pressed. The page reaches its C++
 * object through the dialog's DWLP_USER slot, set on WM_INITDIALOG, and sends the tree's
 * notifications back to the tree. CWindowSettingsOwner turns the shell-link options into calls
 * that use the program path, refusing to turn a link on when that path is unusable.
 */
#include "settings/gui_set_sheet_win32.h"

#include "platform/system.h"
#include "res/resource.h"
#include "settings/shell_links.h"
#include "text/text_table.h"

namespace {

constexpr int kTreeFontHeight = 12;  // pixels
constexpr int kTreeRowHeight = 22;   // pixels

// Binder for CSetMainDlg: user is the ISettingsOwner that RunSettingsSheet passed in.
void BindWithOwner(COptionPage& page, void* user) { BindSettingsOptions(page, *static_cast<ISettingsOwner*>(user)); }

// A long path in lines that a message box can show: broken after a backslash
// once a line is long, and anywhere past 80 bytes, never inside a character.
std::string InLines(const std::string& path) {
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    // A lead byte and its trail byte are copied and counted together, so a break never splits a
    // double-byte character; a lead byte at the very end counts as a single byte.
    const bool pair = platform::IsLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size();
    const bool separator = !pair && path[i] == '\\';
    out += path[i];
    if (pair) out += path[++i];
    line += pair ? 2 : 1;
    // Never after the last byte. For example, a backslash at byte 50 ends the line there, while a
    // line with no backslash past byte 48 is cut at byte 80.
    if (i + 1 < path.size() && ((separator && line >= 48) || line >= 80)) {
      out += '\n';
      line = 0;
    }
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------- CSetMainDlg

CSetMainDlg::~CSetMainDlg() {
  // The tree does not own the font it was given, so the page frees it only now that the tree is
  // gone.
  if (font_) DeleteObject(font_);
}

// title_ is a member because pszTitle points into it, and the property sheet reads that text after
// Page returns.
PROPSHEETPAGEA CSetMainDlg::Page() {
  title_ = LookupText("set_main");
  PROPSHEETPAGEA page = {};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_USETITLE;
  page.hInstance = AppInstance();
  page.pszTemplate = MAKEINTRESOURCEA(IDD_SET_MAIN);
  page.pfnDlgProc = PageProc;
  page.pszTitle = title_.c_str();
  page.lParam = reinterpret_cast<LPARAM>(this);
  return page;
}

INT_PTR CALLBACK CSetMainDlg::PageProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
  CSetMainDlg* self;
  if (message == WM_INITDIALOG) {
    // On WM_INITDIALOG, lParam is the PROPSHEETPAGEA built by Page(), and its lParam carries this
    // object.
    self = reinterpret_cast<CSetMainDlg*>(reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = window;
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CSetMainDlg*>(GetWindowLongPtrA(window, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG find no object yet and get the default handling.
  if (!self) return FALSE;
  if (message == WM_NOTIFY) {
    LRESULT result = 0;
    if (!self->OnNotify(*reinterpret_cast<const NMHDR*>(lParam), &result)) return FALSE;
    // A dialog procedure returns only TRUE or FALSE, so the notification's answer, such as
    // PSNRET_NOERROR, goes through DWLP_MSGRESULT.
    SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
    return TRUE;
  }
  if (message == WM_NCDESTROY) {
    // Clearing the slot stops any later message from reaching this object through a stale pointer.
    SetWindowLongPtrA(window, DWLP_USER, 0);
    self->hwnd_ = nullptr;
  }
  return FALSE;
}

BOOL CSetMainDlg::OnInitDialog() {
  HWND tree = GetDlgItem(hwnd_, IDC_OPTION_TREE);
  tree_.Attach(tree);
  // The page's own font, 12 pixels high, for the tree; rows of 22 pixels.
  LOGFONTA description = {};
  HFONT pageFont = reinterpret_cast<HFONT>(SendMessageA(hwnd_, WM_GETFONT, 0, 0));
  // If the page has no font, or its font cannot be read, the stock GUI font's description is used
  // instead.
  if (!pageFont || !GetObjectA(pageFont, sizeof description, &description)) {
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof description, &description);
  }
  // A negative lfHeight gives the character height in pixels. A width of 0 lets the font mapper
  // choose a width that matches.
  description.lfHeight = -kTreeFontHeight;
  description.lfWidth = 0;
  font_ = CreateFontIndirectA(&description);
  if (font_) SendMessageA(tree, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SendMessageA(tree, TVM_SETITEMHEIGHT, kTreeRowHeight, 0);

  options_.mode = kBuildOptions;
  // In build mode the walk inserts every group and box into the tree, so the tree must already be
  // attached.
  if (bind_) bind_(options_, user_);
  tree_.ExpandAll();
  // Expanding scrolls each group's boxes into view; the page opens at its top,
  // with the first item selected.
  HTREEITEM first = TreeView_GetRoot(tree);
  TreeView_Select(tree, first, TVGN_FIRSTVISIBLE);
  TreeView_SelectItem(tree, first);
  // TRUE lets the dialog manager set the first focus.
  return TRUE;
}

bool CSetMainDlg::OnNotify(const NMHDR& header, LRESULT* result) {
  // Only an attached tree can claim a notification, because a null handle matches nothing here.
  if (header.hwndFrom == tree_.Handle() && tree_.Handle()) return tree_.OnNotify(header, result);
  switch (header.code) {
    case PSN_APPLY:
      // OK: every box is read back. Cancel (PSN_RESET) reads nothing.
      options_.mode = kApplyOptions;
      if (bind_) bind_(options_, user_);
      *result = PSNRET_NOERROR;
      return true;
  }
  return false;
}

// --------------------------------------------------------------- CSetSheet

INT_PTR CSetSheet::DoModal(HWND owner) {
  caption_ = LookupText("set_title");
  PROPSHEETPAGEA page = page_.Page();
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP;
  header.hwndParent = owner;
  header.hInstance = AppInstance();
  // caption_ is a member for the same reason as title_: the header points into it.
  header.pszCaption = caption_.c_str();
  header.nPages = 1;
  header.nStartPage = 0;
  header.ppsp = &page;
  return PropertySheetA(&header);
}

// ---------------------------------------------------- CWindowSettingsOwner

bool CWindowSettingsOwner::IsFileTypeRegistered() { return ::IsFileTypeRegistered(); }

bool CWindowSettingsOwner::Refused(bool on) {
  // Turning a link off is never refused. Turning one on is refused when a reason was given, or
  // when the program path is unknown.
  if (!on || (refusal_.empty() && !programPath_.empty())) return false;
  if (!refusalShown_) {
    refusalShown_ = true;
    std::string text = LookupText(refusal_.empty() ? "error_program_path_unknown" : refusal_);
    // The path is added only when it is known, broken into lines by InLines so a long path fits
    // the box.
    if (!programPath_.empty()) text += "\n\n" + InLines(programPath_);
    std::string caption = LookupText("tavro_name");
    // Over the sheet while it is open (it is the active window then).
    HWND active = GetActiveWindow();
    MessageBoxA(active ? active : window_, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
  }
  return true;
}

void CWindowSettingsOwner::SetFileTypeRegistered(bool on) {
  if (!Refused(on)) ::SetFileTypeRegistered(on, programPath_);
}

bool CWindowSettingsOwner::HasSendToShortcut() { return ::HasSendToShortcut(programPath_); }

void CWindowSettingsOwner::SetSendToShortcut(bool on) {
  if (Refused(on)) return;
  HWND window = window_;
  ::SetSendToShortcut(on, programPath_, [window](const std::string& path) {
    // The error code is read first, before GetActiveWindow or anything else can overwrite it.
    const DWORD error = GetLastError();
    // Over the sheet while it is open (it is the active window then).
    HWND active = GetActiveWindow();
    ReportFileError(active ? active : window, path, error);
  });
}

void RunSettingsSheet(HWND owner, ISettingsOwner& options) {
  CSetSheet sheet(BindWithOwner, &options);
  sheet.DoModal(owner);
}
