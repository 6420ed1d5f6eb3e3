#pragma once
// Finding an item of a listing by the beginning of its shown name, as the quick search of the
// file box and the quick find command do.
#include <string>

class TMFList;

// The index of the next item whose shown name begins with text (case-insensitive, a prefix
// that would end inside a surrogate pair is no match), from the focus on (including it when
// fromFocus), going round the end; -1 when none.
int FindItemByPrefix(const TMFList& list, const std::wstring& text, bool fromFocus);
