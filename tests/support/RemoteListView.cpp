#include "support/RemoteListView.h"

#include <commctrl.h>

#include <stdexcept>

namespace windriver {

namespace {
constexpr size_t TextCapacity = 1024;

// A block of memory inside another process, released with the object.
class RemoteBlock {
public:
  RemoteBlock(HANDLE Process, size_t Size)
      : FProcess(Process),
        FAddress(VirtualAllocEx(Process, nullptr, Size, MEM_COMMIT, PAGE_READWRITE)) {
    if (!FAddress) throw std::runtime_error("cannot allocate in the other process");
  }
  ~RemoteBlock() { VirtualFreeEx(FProcess, FAddress, 0, MEM_RELEASE); }
  RemoteBlock(const RemoteBlock &) = delete;
  RemoteBlock &operator=(const RemoteBlock &) = delete;
  char *Address() const { return static_cast<char *>(FAddress); }

private:
  HANDLE FProcess;
  void *FAddress;
};
} // namespace

std::vector<std::vector<std::string>> ListViewRows(HWND List, int Columns) {
  DWORD Pid = 0;
  GetWindowThreadProcessId(List, &Pid);
  HANDLE Process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, Pid);
  if (!Process) throw std::runtime_error("cannot open the list view's process");
  std::vector<std::vector<std::string>> Rows;
  {
    RemoteBlock Block(Process, sizeof(LVITEMA) + TextCapacity);
    int Count = int(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0));
    for (int Row = 0; Row < Count; ++Row) {
      std::vector<std::string> Cells;
      for (int Column = 0; Column < Columns; ++Column) {
        LVITEMA Item{};
        Item.iSubItem = Column;
        Item.pszText = Block.Address() + sizeof(LVITEMA);
        Item.cchTextMax = int(TextCapacity);
        WriteProcessMemory(Process, Block.Address(), &Item, sizeof(Item), nullptr);
        SendMessageA(List, LVM_GETITEMTEXTA, Row, LPARAM(Block.Address()));
        char Text[TextCapacity] = {};
        ReadProcessMemory(Process, Block.Address() + sizeof(LVITEMA), Text, TextCapacity - 1,
                          nullptr);
        Cells.push_back(Text);
      }
      Rows.push_back(Cells);
    }
  }
  CloseHandle(Process);
  return Rows;
}

} // namespace windriver
