#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace windriver {

namespace {
std::atomic<int> Counter{0};

// Clears attributes that keep Windows from deleting, then deletes.
void RemoveTree(const std::string &Dir) {
  WIN32_FIND_DATAA Found;
  HANDLE Find = FindFirstFileA((Dir + "*").c_str(), &Found);
  if (Find != INVALID_HANDLE_VALUE) {
    do {
      std::string Name = Found.cFileName;
      if (Name == "." || Name == "..") continue;
      std::string Full = Dir + Name;
      SetFileAttributesA(Full.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(Full + "\\");
      else
        DeleteFileA(Full.c_str());
    } while (FindNextFileA(Find, &Found));
    FindClose(Find);
  }
  RemoveDirectoryA(Dir.c_str());
}
} // namespace

TempDir::TempDir(const std::string &Prefix, const std::string &Base) {
  char Temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, Temp);
  FPath = (Base.empty() ? std::string(Temp) : Base) + Prefix +
          std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++Counter) + "\\";
  RemoveTree(FPath);
  if (!CreateDirectoryA(FPath.c_str(), nullptr)) throw std::runtime_error("cannot create " + FPath);
}

TempDir::~TempDir() { RemoveTree(FPath); }

void WriteFileText(const std::string &Name, const std::string &Content) {
  HANDLE File = CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + Name);
  DWORD Written = 0;
  BOOL Ok = WriteFile(File, Content.data(), DWORD(Content.size()), &Written, nullptr);
  CloseHandle(File);
  if (!Ok || Written != Content.size()) throw std::runtime_error("cannot write " + Name);
}

std::string ReadFileText(const std::string &Name) {
  HANDLE File = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (File == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Name);
  std::string Content;
  char Buffer[4096];
  DWORD Read = 0;
  while (ReadFile(File, Buffer, sizeof(Buffer), &Read, nullptr) && Read > 0)
    Content.append(Buffer, Read);
  CloseHandle(File);
  return Content;
}

bool PathExists(const std::string &Name) {
  return GetFileAttributesA(Name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(const std::string &Name) {
  DWORD Attr = GetFileAttributesA(Name.c_str());
  return Attr != INVALID_FILE_ATTRIBUTES && (Attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> DirEntries(const std::string &Dir) {
  std::vector<std::string> Names;
  WIN32_FIND_DATAA Found;
  HANDLE Find = FindFirstFileA((Dir + "*").c_str(), &Found);
  if (Find == INVALID_HANDLE_VALUE) return Names;
  do {
    std::string Name = Found.cFileName;
    if (Name != "." && Name != "..") Names.push_back(Name);
  } while (FindNextFileA(Find, &Found));
  FindClose(Find);
  std::sort(Names.begin(), Names.end());
  return Names;
}

void CopyFileTo(const std::string &From, const std::string &To) {
  if (!CopyFileA(From.c_str(), To.c_str(), FALSE))
    throw std::runtime_error("cannot copy " + From + " to " + To);
}

std::string WinePath(const std::string &Unix) {
  std::string Path = "Z:" + Unix;
  std::replace(Path.begin(), Path.end(), '/', '\\');
  return Path;
}

} // namespace windriver
