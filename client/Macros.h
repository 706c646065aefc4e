// The script's macros: "$(NAME)" tokens replaced by their texts, in the order
// they were defined, within bounds of length and work. Portable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// One macro: the token as written in a text and the text that replaces it.
struct TMacroItem {
  std::string Name;
  std::string Value;
};

/// An ordered list of macros. Expanding applies them one after another in the
/// order they were added; a token is any text, matched exactly.
class TMacroManager {
public:
  TMacroManager() = default;
  virtual ~TMacroManager() = default;
  TMacroManager(const TMacroManager &) = delete;
  TMacroManager &operator=(const TMacroManager &) = delete;

  /// Appends one item; duplicates and empty tokens are kept as they are.
  void Add(const std::string &Name, const std::string &Value);

  /// S with every occurrence of OldPattern, found left to right without
  /// overlap, replaced by NewPattern; inserted text is never searched again.
  /// An empty OldPattern matches nothing. Raises Exception when the result
  /// would be longer than 1 MiB.
  virtual std::string Replace(const std::string &S, const std::string &OldPattern,
                              const std::string &NewPattern) const;

  /// S with every item applied in list order (through Replace) to the
  /// running text. Raises Exception when a step's text would be longer than
  /// 1 MiB, or once this manager's expansions have read and written 256 MiB
  /// of text in all.
  std::string Expand(const std::string &S) const;

  size_t Count() const { return FList.size(); }
  /// The item at Index (0-based, below Count()).
  const TMacroItem &Items(size_t Index) const { return FList.at(Index); }

private:
  std::vector<TMacroItem> FList;
  mutable size_t FWork = 0; // bytes read and written by Expand so far
};
