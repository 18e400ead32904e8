// The settings sheet of the real program seen from outside: opened through
// the context menu (or its command), its option tree's records and rows read
// from the program's memory, boxes clicked where the tree draws them, OK and
// Cancel pressed.
#pragma once

#include "gui_kit_win32.h"

#include <commctrl.h>
#include <prsht.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "settings/edit_tree_model.h"

namespace guikit {

constexpr int kSetCommand = 32783;
constexpr int kOptionTree = 1033;

// ------------------------------------------------- the program's memory

class RemoteMemory {
 public:
  // Reserves and commits read-write pages inside the other process; if that fails address_ stays
  // null, and Write and Read then return false.
  RemoteMemory(HANDLE process, size_t size)
      : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {}
  ~RemoteMemory() {
    // Frees only what was allocated; MEM_RELEASE requires a size of 0.
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  // Given as an LPARAM because tree messages that take a pointer are sent with this address, so
  // the tree's own process can read and fill the buffer.
  LPARAM address() const { return reinterpret_cast<LPARAM>(address_); }
  bool Write(const void* data, size_t size) const {
    SIZE_T done = 0;
    return address_ && WriteProcessMemory(process_, address_, data, size, &done) && done == size;
  }
  bool Read(void* data, size_t size) const { return ReadFrom(process_, address_, data, size); }
  // Succeeds only when every requested byte was copied; a null address fails without calling
  // ReadProcessMemory.
  static bool ReadFrom(HANDLE process, const void* at, void* data, size_t size) {
    SIZE_T done = 0;
    return at && ReadProcessMemory(process, at, data, size, &done) && done == size;
  }

 private:
  HANDLE process_;
  void* address_;
};

// A std::string of the program (the same compiler and library build both):
// its data pointer and its length lead the object.
static_assert(sizeof(std::string) == 32, "the string layout this driver reads");
// A length of 0 returns an empty string without touching the program's memory; lengths above 4096
// are taken as a bad read rather than allocated.
inline std::string RemoteString(HANDLE process, const unsigned char* object) {
  const char* data = nullptr;
  size_t length = 0;
  std::memcpy(&data, object, sizeof data);
  std::memcpy(&length, object + sizeof data, sizeof length);
  if (length > 4096) return "<unreadable>";
  std::string text(length, '\0');
  if (length && !RemoteMemory::ReadFrom(process, data, &text[0], length)) return "<unreadable>";
  return text;
}

// One visible item of the option tree as the program holds it.
struct Row {
  // kind and state stay -1, path and label empty, when the record could not be read; row stays
  // default-constructed when the tree gives no rectangles.
  HTREEITEM item = nullptr;
  std::string path, label;
  int kind = -1, state = -1;
  TreeRect row;
};

// ------------------------------------------------------------ the sheet

class Sheet {
 public:
  Sheet(const TavroRun& run, std::string caption) : run_(run), caption_(std::move(caption)) {}

  // Through the context menu: its first entry is "menu_set".
  bool Open() {
    RECT rect;
    GetWindowRect(run_.main(), &rect);
    // The point is in screen coordinates, 40 pixels inside the window's top-left corner, so the
    // menu opens over the window.
    PostMessageA(run_.main(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(run_.main()),
                 MAKELPARAM(rect.left + 40, rect.top + 40));
    DWORD pid = run_.processId();
    bool shown = WaitUntil([&] { return VisibleMenu(pid); }, 5000);
    if (!shown) {
      ADD_FAILURE() << "the context menu did not show";
      return false;
    }
    // With nothing selected in the menu, Down selects the first entry and Return chooses it.
    run_.PressKey(VK_DOWN);
    run_.PressKey(VK_RETURN);
    return Locate();
  }
  // Straight through the menu command (while the main window is busy).
  bool OpenByCommand() {
    run_.Command(kSetCommand);
    return Locate();
  }

  // A popup menu of the process is showing (another one may be hidden).
  static bool VisibleMenu(DWORD pid) {
    // The callback cannot capture, so its state travels through the LPARAM; "#32768" is the system
    // class of popup menus, and returning FALSE once one is found stops the enumeration.
    struct Search {
      DWORD pid;
      bool found;
    } search = {pid, false};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          char name[16] = {};
          DWORD owner = 0;
          GetClassNameA(w, name, sizeof name);
          GetWindowThreadProcessId(w, &owner);
          if (owner == s->pid && std::string(name) == "#32768" && IsWindowVisible(w)) s->found = true;
          return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  HWND window() const { return window_; }
  HWND tree() const { return tree_; }

  // Every item, depth first (the order of the tree), with its row.
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    RemoteMemory item(run_.process(), sizeof(TVITEMA)), rect(run_.process(), sizeof(RECT));
    // Starts at the first root item; Collect walks its siblings and descends into each one's
    // children.
    Collect(reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)), item, rect, &rows);
    return rows;
  }

  Row Find(const std::string& path) const {
    for (const Row& row : Rows()) {
      if (row.path == path) return row;
    }
    ADD_FAILURE() << "no item " << path;
    return Row();
  }
  int State(const std::string& path) const { return Find(path).state; }

  // Clicks the box where the tree draws it, and waits for its state to flip.
  void Click(const std::string& path) const {
    // The item is scrolled into view first, and Find runs again afterwards because scrolling moves
    // the row rectangles.
    SendMessageA(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Find(path).item));
    const Row row = Find(path);
    const TreeRect box = TreeBox(row.row);
    const LPARAM at = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    PostMessageA(tree_, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(tree_, WM_LBUTTONUP, 0, at);
    const int before = row.state;
    // Only zero against non-zero is compared: from state 1 it waits for 0, and from 0 for any
    // non-zero state.
    EXPECT_TRUE(WaitUntil([&] { return (State(path) != 0) != (before != 0); }, 5000)) << "click on " << path;
  }

  // Posted rather than sent, so the test is not held while the sheet handles the button, including
  // any message box that OK shows.
  void PressOk() const { PostMessageA(window_, PSM_PRESSBUTTON, PSBTN_OK, 0); }
  void PressCancel() const { PostMessageA(window_, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }
  bool Closed(int timeoutMs = kWait) const {
    return WaitUntil([&] { return !IsWindow(window_); }, timeoutMs);
  }

 private:
  // The caption is copied so the predicate captures a local; window_ is set inside the wait, and
  // page_ and tree_ only after the dialog is found.
  bool Locate() {
    const DWORD pid = run_.processId();
    const std::string caption = caption_;
    if (!WaitUntil([&] {
          window_ = FindDialog(pid, [&](HWND w) { return WindowText(w) == caption; });
          return window_ != nullptr;
        })) {
      ADD_FAILURE() << "no sheet captioned " << caption;
      return false;
    }
    page_ = reinterpret_cast<HWND>(SendMessageA(window_, PSM_GETCURRENTPAGEHWND, 0, 0));
    tree_ = GetDlgItem(page_, kOptionTree);
    if (!tree_) {
      ADD_FAILURE() << "no option tree on page " << page_;
      return false;
    }
    const bool complete = WaitUntil([&] { return Rows().size() == 14; }, 5000);
    if (!complete) ADD_FAILURE() << Rows().size() << " rows";
    return complete;
  }

  void Collect(HTREEITEM first, const RemoteMemory& item, const RemoteMemory& rect, std::vector<Row>* rows) const {
    // Each item's children are collected before its next sibling, which gives depth-first order
    // matching the tree's visible order.
    for (HTREEITEM h = first; h; h = reinterpret_cast<HTREEITEM>(
                                     SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(h)))) {
      Row row;
      row.item = h;
      // Only the item's lParam is requested, which holds the address of the program's record; a
      // failed query ends this level's walk, so its remaining siblings are left out.
      TVITEMA query = {};
      query.mask = TVIF_PARAM | TVIF_HANDLE;
      query.hItem = h;
      if (!item.Write(&query, sizeof query) || !SendMessageA(tree_, TVM_GETITEMA, 0, item.address()) ||
          !item.Read(&query, sizeof query)) {
        return;
      }
      ReadRecord(reinterpret_cast<const void*>(query.lParam), &row);
      RECT text = {}, line = {};
      // TRUE asks for the text's rectangle and FALSE for the whole line; both are needed for
      // TreeRow, otherwise the row stays default.
      if (ItemRect(rect, h, TRUE, &text) && ItemRect(rect, h, FALSE, &line)) {
        row.row =
            TreeRow({text.left, text.top, text.right, text.bottom}, {line.left, line.top, line.right, line.bottom});
      }
      rows->push_back(row);
      Collect(
          reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(h))),
          item, rect, rows);
    }
  }

  bool ItemRect(const RemoteMemory& memory, HTREEITEM item, BOOL textOnly, RECT* out) const {
    RECT rect = {};
    // TVM_GETITEMRECT takes the item handle in the first bytes of the RECT on input and overwrites
    // it with the rectangle.
    std::memcpy(&rect, &item, sizeof item);
    return memory.Write(&rect, sizeof rect) && SendMessageA(tree_, TVM_GETITEMRECT, textOnly, memory.address()) &&
           memory.Read(out, sizeof *out);
  }

  // Copies the whole record, then finds each member's offset by measuring it on a local
  // default-constructed EditTreeItem, which assumes both programs lay the type out alike; if the
  // copy fails the row keeps its defaults.
  void ReadRecord(const void* address, Row* row) const {
    alignas(EditTreeItem) unsigned char raw[sizeof(EditTreeItem)];
    if (!RemoteMemory::ReadFrom(run_.process(), address, raw, sizeof raw)) return;
    static const EditTreeItem probe;
    auto offset = [](const void* member) {
      return static_cast<size_t>(static_cast<const unsigned char*>(member) -
                                 reinterpret_cast<const unsigned char*>(&probe));
    };
    std::memcpy(&row->kind, raw + offset(&probe.kind), sizeof(int32_t));
    std::memcpy(&row->state, raw + offset(&probe.state), sizeof(int32_t));
    row->label = RemoteString(run_.process(), raw + offset(&probe.label));
    row->path = RemoteString(run_.process(), raw + offset(&probe.path));
  }

  // Held by reference: the TavroRun must outlive the Sheet.
  const TavroRun& run_;
  std::string caption_;
  // All null until Locate succeeds.
  HWND window_ = nullptr, page_ = nullptr, tree_ = nullptr;
};

}  // namespace guikit
