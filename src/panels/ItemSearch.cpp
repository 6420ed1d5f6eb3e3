/*
 * Walks the items once round from the focus, comparing only the first len units of each shown name
 * with text through CompareStringW, case-insensitively in the user's locale, and returns the first
 * that matches.
 */
#include "panels/ItemSearch.h"

#include <windows.h>

#include <algorithm>

#include "framework/TextCompare.h"
#include "panels/MFList.h"

int FindItemByPrefix(const TMFList& list, const std::wstring& text, bool fromFocus) {
  const int count = list.Count();
  if (text.empty() || count == 0) return -1;
  // No focus (ItemIndex -1) clamps to 0; with focus 4 and fromFocus false the search starts at 5,
  // and the modulo below wraps it past the end.
  const int start = std::max(0, list.ItemIndex + (fromFocus ? 0 : 1));
  const int len = static_cast<int>(text.size());
  std::wstring name;
  for (int k = 0; k < count; ++k) {
    const int i = (start + k) % count;
    const TFileBoxItem* item = list.GetItem(i);
    if (item->Kind == ikDrive)
      name = item->Name;
    else
      list.Items().GetDisplayName(i, name);
    if (static_cast<int>(name.size()) < len) continue;
    // A low surrogate right after the prefix means the prefix would end inside a pair.
    if (static_cast<int>(name.size()) > len && IS_LOW_SURROGATE(name[static_cast<size_t>(len)])) continue;
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name.data(), len, text.data(), len) == CSTR_EQUAL)
      return i;
  }
  return -1;
}
