/*
 * Shared helpers for the archive engine. They map error codes to texts, normalise and convert
 * stored names between code pages, UTF-8 and backslash form, and format percentages, ratios and
 * octal fields. They also convert dates among DOS packed values, Unix seconds and TDateTime day
 * numbers. Local and UTC conversions use a time zone read once and kept for the process, with
 * transition dates worked out per year from its rules.
 */
#include "archive/engine/zevGbls.h"

#include "foundation/MYTOOL.h"

#include <algorithm>
#include <cmath>

#include "foundation/TextCodec.h"

namespace {
struct TErrorText {
  int Code;
  const char* Text;
};
// Looked up by a linear search, so the order of entries does not matter; a code appearing twice
// would return its first text.
constexpr TErrorText kErrorTexts[] = {
    {zevBadFileHeader, "Bad file header"},
    {zevBadBlock, "Bad block"},
    {zevBadHuffmanCode, "Bad Huffman code"},
    {zevIncorrectBits, "Incorrect number of bits"},
    {zevBrokenChain, "Broken multi-volume chain"},
    {zevWriteError, "Error writing to file"},
    {zevCloseError, "Error closing file"},
    {zevIncompleteCodeSet, "Incomplete code set"},
    {zevCorruptInput, "Corrupt input"},
    {zevCrcError, "File fails CRC check"},
    {zevInvalidDecodeTree, "File contains invalid decode tree"},
    {zevSpanLabelError, "Error writing spanned-disk label"},
    {zevNotAccessible, "is not accessible"},
    {zevWriteProtected, "disk is write protected"},
    {zevEofNotFound, "EOF not found"},
    {zevTrailingDataIgnored, "Data after the end of the compressed data ignored"},
    {zevDiskFull, "Not enough space on the disk"},
    {zevFileNotFound, "File not found"},
    {zevOpenError, "Error opening file"},
    {zevReadError, "Error reading file or unexpected end of file"},
    {zevCreateError, "Error creating file"},
    {zevInvalidArcType, "Invalid or unsupported archive type for this operation"},
    {zevInvalidFileName, "Invalid file name"},
    {zevMaxVolumes, "Maximum volumes 999"},
    {zevOutOfMemory, "Out of memory"},
    {zevUnrarNotFound, "Unrar.dll not found"},
    {zevCabinetNotFound, "Cabinet.dll not found"},
    {zevMultiPartGzip, "Multi-Part GZIP files not supported"},
    {zevEventNotAssigned, "Required event not assigned"},
    {zevPasswordProtected, "Password protected"},
    {zevAmbiguousTree, "Ambiguous Shannon-Fano decode tree encountered"},
    {zevStackOverflow, "Stack overflow"},
    {zevUnsupportedMethod, "Unsupported compression method"},
    {zevUnknownFileType, "Unknown file type"},
    {zevEntryKindNotExtracted, "Entry not extracted: a link, device or sparse file"},
    {zevVersionError, "Version error"},
    {zevArchiveDamaged, "Archive damaged: the entries after a damaged header were not read"},
    {zevNoEntryMatched, "No entry of the archive matches this name"},
    {zevInvalidFolderIndex, "Invalid folder index: the entry's data are not in the cabinet"},
    {zevBadNextCabinet, "The next cabinet of the set is not a cabinet of it"},
    {zevUserCanceled, "User canceled"},
    {zevArchiveAmongSources, "The archive itself is among the files to add: it was left out"},
    {zevSourceChanged, "The file changed after it was packed: it was not deleted"},
    {zevSourceNotDeleted, "The file was packed but could not be deleted"},
    {zevSourceBinRefused, "The recycle bin cannot take the file: it was packed and kept"},
    {zevOldTarLeft, "The TGZ file was written; the TAR it was made from could not be removed and holds the old entries"},
    {zevCabinetLeftEmpty, "A cabinet cannot be left without entries: nothing was deleted"},
    {zevFolderNotListed, "A folder could not be read: the files in it were left out"},
    {zevOutputInUse, "Another entry of this run was written under this name already: this one was skipped"},
    {zevFolderLinkKept, "A folder link: the files it leads to were packed, and neither they nor the link were deleted"},
    {zevNotInArchiveReadBack, "The archive read back does not hold the file: it was not deleted"},
    {zevNotReadBackFromDisks, "The archive went onto removable disks and cannot be read back: the file was not deleted"},
    {zevStoredNameTaken, "Another file of this run is stored under the same name: this one was left out"},
    {zevSizeFieldWrong, "Size field is wrong; the data passed the CRC check"},
    {zevInvalidPassword, "Invalid password"},
    {zevNothingToDo, "Nothing to do"},
    {zevDirNotExist, "Directory does not exist... Create?"},
};

// Days since TDateTime day 0, so 29221 means 29221 days after it.
constexpr TDateTime kDosEpoch = 29221.0;  // 1980-01-01 00:00
constexpr TDateTime kUnixEpoch = 25569.0; // 1970-01-01 00:00

// 0 Sunday .. 6 Saturday; day 0 (1899-12-30) was a Saturday.
int DayOfWeek(int64_t day) { return static_cast<int>(((day + 6) % 7 + 7) % 7); }

// The moment of a zone transition in the given year (local time).
TDateTime TransitionDate(const TzevZoneDate& z, int year) {
  // A rule with no valid month yields day 0, far before any real date.
  if (z.Month < 1 || z.Month > 12) return 0;
  TDateTime time = (z.Hour * 60.0 + z.Minute) / 1440.0;
  // A nonzero Year makes the rule a fixed date, with the day clamped into that month.
  if (z.Year != 0) {
    int day = z.Day < 1 ? 1 : (z.Day > DaysInMonth(z.Year, z.Month) ? DaysInMonth(z.Year, z.Month) : z.Day);
    return EncodeDateTime(z.Year, z.Month, day, 0, 0, 0) + time;
  }
  int64_t first = static_cast<int64_t>(EncodeDateTime(year, z.Month, 1, 0, 0, 0));
  // First weekday wanted in the month. For example, March 2024 starts on a Friday (5); for Sunday
  // (0), ((0-5)%7+7)%7 = 2 gives March 3.
  int64_t day = first + ((z.DayOfWeek - DayOfWeek(first)) % 7 + 7) % 7;
  // Day counts weeks: 5 means the last such weekday in the month; 2 to 4 add weeks, so week 2 of
  // the example is March 10.
  if (z.Day >= 5) {
    int64_t last = first + DaysInMonth(year, z.Month) - 1;
    while (day + 7 <= last) day += 7;
  } else if (z.Day > 1) {
    day += 7 * (z.Day - 1);
  }
  return static_cast<TDateTime>(day) + time;
}

int YearOf(TDateTime date) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(date, y, mo, d, h, mi, s, ms)) return 0;
  return y;
}
}  // namespace

// An unknown code yields an empty text, not a null pointer.
const char* EngineErrorText(int code) {
  for (const auto& e : kErrorTexts)
    if (e.Code == code) return e.Text;
  return "";
}

// Only these two codes are warnings; every other code is an error.
bool IsEngineWarning(int code) { return code == zevSizeFieldWrong || code == zevTrailingDataIgnored; }

// ---- Paths and names ----

std::wstring AppendBackslash(std::wstring_view path) { return IncludeTrailingBackslash(path); }

std::wstring RemoveBackslash(std::wstring_view path) { return ExcludeTrailingBackslash(path); }

std::wstring JoinDirName(std::wstring_view dir, std::wstring_view name) {
  // An empty folder gives an empty result rather than the bare name; a backslash is added only
  // when it is missing.
  if (dir.empty()) return {};
  std::wstring r(dir);
  if (r.back() != L'\\') r += L'\\';
  return r.append(name);
}

std::wstring SlashToBackslash(std::wstring_view path) { return MbcsSlashToBackslash(path); }

std::wstring NormalizeSeparators(std::wstring_view name) {
  std::wstring r = MbcsSlashToBackslash(name);
  // Leading and trailing spaces are trimmed after the separators are changed; a name of spaces
  // only becomes empty.
  size_t b = r.find_first_not_of(L' ');
  if (b == std::wstring::npos) return {};
  size_t e = r.find_last_not_of(L' ');
  return r.substr(b, e - b + 1);
}

std::string NormalizeSeparators(std::string_view name) {
  std::string r(name);
  // Byte 0xFF is treated as a separator as well as '/'.
  for (auto& c : r)
    if (c == '/' || static_cast<unsigned char>(c) == 0xFF) c = '\\';
  size_t b = r.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = r.find_last_not_of(' ');
  return r.substr(b, e - b + 1);
}

bool NameLooksUtf8(std::string_view name) {
  // Text in the code pages of this system is practically never valid UTF-8 once it holds a
  // byte above 127; names made on other systems are.
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; }) &&
         IsValidUtf8(name);
}

std::wstring ListedName(std::wstring_view stored) {
  const bool folder = !stored.empty() && (stored.back() == L'\\' || stored.back() == L'/');
  std::wstring_view name = stored;
  // One leading separator goes, then a drive prefix such as "C:\\". For example, "/C:/a/./b/../c/"
  // yields "a\\b\\c\\": empty, "." and ".." parts are dropped, not resolved.
  if (!name.empty() && (name.front() == L'\\' || name.front() == L'/')) name.remove_prefix(1);
  if (name.size() > 2 && name[1] == L':' && ((name[0] | 0x20) >= L'a' && (name[0] | 0x20) <= L'z') &&
      (name[2] == L'\\' || name[2] == L'/'))
    name.remove_prefix(3);
  std::wstring out;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != L'\\' && name[i] != L'/') continue;
    const std::wstring_view part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == L"." || part == L"..") continue;
    if (!out.empty()) out += L'\\';
    out += part;
  }
  // A trailing separator in the input marks a folder and comes back as a single backslash.
  if (folder && !out.empty()) out += L'\\';
  return out;
}

std::wstring FixStoredName(std::string_view name, bool oem) {
  // UTF-8 wins when the bytes pass the test; otherwise the flag chooses the OEM or the ANSI code
  // page.
  return SlashToBackslash(NameLooksUtf8(name) ? Utf8ToWide(name) : oem ? OemToWide(name) : AnsiToWide(name));
}

bool StoredFormName(std::wstring_view name, bool oem, std::string& out) {
  // The separator is swapped before the conversion so that no trail byte is ever touched.
  std::wstring w(name);
  for (auto& c : w)
    if (c == L'\\') c = L'/';
  // The result of the conversion, false when it fails, is passed through.
  return oem ? WideToOem(w, out) : WideToAnsi(w, out);
}

std::string StoredFormName(std::wstring_view name, bool oem) {
  std::string out;
  StoredFormName(name, oem, out);
  return out;
}

std::string StoredFormOrUtf8(std::wstring_view name, bool oem, bool* utf8) {
  std::string out;
  const bool fits = StoredFormName(name, oem, out);
  // utf8 may be null; when given, it tells whether the fallback was used.
  if (utf8) *utf8 = !fits;
  if (fits) return out;
  std::wstring w(name);
  for (auto& c : w)
    if (c == L'\\') c = L'/';
  // The fallback keeps the '/' separators the code-page form would have had.
  return WideToUtf8(w);
}

std::string AnsiToOemName(std::string_view name, bool oem) {
  // With oem false the bytes are returned unchanged; a failed conversion is not reported.
  if (!oem) return std::string(name);
  std::string out;
  WideToOem(AnsiToWide(name), out);
  return out;
}

size_t NameStemLength(std::wstring_view name) {
  // The last dot anywhere counts. "a.tar.gz" gives stem length 5, and ReplaceExtension with ".tgz"
  // gives "a.tar.tgz"; a name with no dot just gets the extension appended.
  size_t p = name.rfind(L'.');
  return p == std::wstring_view::npos ? name.size() : p;
}

std::wstring ReplaceExtension(std::wstring_view name, std::wstring_view ext) {
  return std::wstring(name.substr(0, NameStemLength(name))).append(ext);
}

std::wstring FileNameOf(std::wstring_view path) {
  // A colon counts as a separator too, so "C:x.txt" splits into "C:" and "x.txt"; FolderOf keeps
  // the separator.
  size_t p = path.find_last_of(L"\\/:");
  return std::wstring(p == std::wstring_view::npos ? path : path.substr(p + 1));
}

std::wstring FolderOf(std::wstring_view path) {
  size_t p = path.find_last_of(L"\\/:");
  return p == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, p + 1));
}

// Requires a third character after the two backslashes.
bool IsUNC(std::wstring_view path) { return path.size() > 2 && path[0] == L'\\' && path[1] == L'\\'; }

void SplitAt(std::wstring& s, wchar_t separator, std::wstring& head) {
  // For example, "a;b;c" with ';' gives head "a" and leaves "b;c". Without a separator, head takes
  // everything and s becomes empty.
  size_t p = s.find(separator);
  if (p == std::wstring::npos) {
    head = s;
    s.clear();
  } else {
    head = s.substr(0, p);
    s.erase(0, p + 1);
  }
}

// An empty string counts as all digits.
bool IsAllDigits(std::wstring_view s) {
  for (wchar_t c : s)
    if (c < L'0' || c > L'9') return false;
  return true;
}

std::string ShiftChars(bool subtract, std::string_view s, int delta) {
  std::string r(s);
  for (auto& c : r) {
    unsigned v = static_cast<unsigned char>(c);
    // The arithmetic is unsigned and wraps modulo 256 per byte, so 250 + 10 gives 4.
    c = static_cast<char>(subtract ? v - static_cast<unsigned>(delta) : v + static_cast<unsigned>(delta));
  }
  return r;
}

// ---- Numbers ----

int Percent(int64_t done, int64_t total) {
  // Rounded and clamped to 0..100; done 1 of total 3 gives 33.
  if (total == 0) return 0;
  double p = std::round(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  return p < 0 ? 0 : (p > 100 ? 100 : static_cast<int>(p));
}

int PercentF(double done, double total) {
  // Written as !(total > 0) so that zero, negative and NaN totals all give 0.
  if (!(total > 0)) return 0;
  double p = std::round(done * 100.0 / total);
  if (!(p > 0)) return 0;
  return p > 100 ? 100 : static_cast<int>(p);
}

int CompressRatio(int64_t size, int64_t packed) {
  // Covers size 0 and data that grew; size 1000 packed to 250 gives 75.
  if (size <= packed) return 0;
  return static_cast<int>(std::llround(static_cast<double>(size - packed) * 100.0 / static_cast<double>(size)));
}

int64_t OctalToInt(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) {
    // Spaces, NULs and other non-octal characters are skipped, not treated as the end.
    if (c < '0' || c > '7') continue;
    // Saturates at INT64_MAX instead of overflowing.
    if (v > (static_cast<uint64_t>(INT64_MAX) >> 3)) return INT64_MAX;
    v = v * 8 + static_cast<uint64_t>(c - '0');
  }
  return static_cast<int64_t>(v);
}

void IntToOctal(uint64_t value, int width, bool nulEnd, char* buffer) {
  if (width <= 0 || !buffer) return;
  // Fills width-1 digits, zero padded, and puts the terminator last. Value 8 with width 4 gives
  // "010" plus a NUL or a space. Higher digits that do not fit are dropped.
  for (int i = 0; i < width; ++i) buffer[i] = '0';
  buffer[width - 1] = nulEnd ? '\0' : ' ';
  for (int i = width - 2; i >= 0 && value != 0; --i, value >>= 3) buffer[i] = static_cast<char>('0' + (value & 7));
}

// ---- Dates ----

TDateTime DosDateTimeToDateTime(int32_t dosDateTime) {
  // Packed as 7 bits of years since 1980, 4 bits of month, 5 of day, 5 of hour, 6 of minute and 5
  // of two-second units.
  uint32_t v = static_cast<uint32_t>(dosDateTime);
  int year = 1980 + static_cast<int>(v >> 25);
  int month = static_cast<int>((v >> 21) & 0x0F);
  int day = static_cast<int>((v >> 16) & 0x1F);
  int hour = static_cast<int>((v >> 11) & 0x1F);
  int minute = static_cast<int>((v >> 5) & 0x3F);
  int second = static_cast<int>(v & 0x1F) * 2;
  // Any impossible field, such as month 0, yields the DOS epoch instead of an error.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return kDosEpoch;
  return EncodeDateTime(year, month, day, hour, minute, second);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

TDateTime IncMonth(int months, TDateTime date) {
  int y, mo, d, h, mi, s, ms;
  if (!DecodeDateTime(date, y, mo, d, h, mi, s, ms)) return date;
  int64_t total = static_cast<int64_t>(y) * 12 + (mo - 1) + months;
  // Floor division keeps negative month totals correct.
  int64_t ny = total >= 0 ? total / 12 : -((-total + 11) / 12);
  int nm = static_cast<int>(total - ny * 12) + 1;
  // A result outside years 1..9999 leaves the date unchanged.
  if (ny < 1 || ny > 9999) return date;
  int dim = DaysInMonth(static_cast<int>(ny), nm);
  // The day is clamped: January 31, 2024 plus one month gives February 29.
  return EncodeDateTime(static_cast<int>(ny), nm, d > dim ? dim : d, h, mi, s, ms);
}

TzevTimeZone& EngineTimeZone() {
  // Read on the first call only and shared by reference; callers may modify it, and later system
  // changes are not seen.
  static TzevTimeZone zone = ReadSystemTimeZone();
  return zone;
}

bool IsDaylightTime(TDateTime date) {
  const TzevTimeZone& z = EngineTimeZone();
  // A zone without both rules never has daylight time.
  if (z.DaylightDate.Month == 0 || z.StandardDate.Month == 0) return false;
  int year = YearOf(date);
  if (year == 0) return false;
  TDateTime daylight = TransitionDate(z.DaylightDate, year);
  TDateTime standard = TransitionDate(z.StandardDate, year);
  if (z.DaylightDate.Month >= z.StandardDate.Month)  // southern hemisphere: summer spans the new year
    return date < standard || date >= daylight;
  return date >= daylight && date < standard;
}

namespace {
int32_t BiasAt(TDateTime date) {
  const TzevTimeZone& z = EngineTimeZone();
  // The bias is in minutes, with UTC = local + bias; a bias of -60 turns local 12:00 into 11:00
  // UTC.
  return z.Bias + (IsDaylightTime(date) ? z.DaylightBias : z.StandardBias);
}
}  // namespace

// Both directions decide daylight time at the moment they are given, so UtcToLocal tests the UTC
// value against local transition dates.
TDateTime LocalToUtc(TDateTime date) { return date + BiasAt(date) / 1440.0; }
TDateTime UtcToLocal(TDateTime date) { return date - BiasAt(date) / 1440.0; }

int64_t DateTimeToUnix(TDateTime date) {
  TDateTime utc = LocalToUtc(date);
  // Dates before the Unix epoch give 0.
  double days = std::floor(utc) - kUnixEpoch;
  if (!(days >= 0)) return 0;
  // Days are capped at 65535 and seconds of the day at 86399. Local epoch + 1.5 days with zero
  // bias gives 129600.
  if (days > 65535) days = 65535;
  double secs = std::round((utc - std::floor(utc)) * 86400.0);
  if (secs > 86399) secs = 86399;
  return static_cast<int64_t>(days) * 86400 + static_cast<int64_t>(secs);
}

TDateTime UnixSecondsToDateTime(int64_t seconds) {
  // Zero maps to one minute past the DOS epoch, not to 1970.
  if (seconds == 0) return kDosEpoch + 1.0 / 1440.0;
  // A negative count is taken by its magnitude.
  uint64_t a = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  TDateTime utc = kUnixEpoch + static_cast<double>(a / 86400) + static_cast<double>(a % 86400) / 86400.0;
  return UtcToLocal(utc);
}

int32_t UnixToDosDateTime(int64_t seconds) {
  int y, mo, d, h, mi, sec, ms;
  // The DOS value is built from local time.
  DecodeDateTime(UnixSecondsToDateTime(seconds), y, mo, d, h, mi, sec, ms);
  return FieldsToDosDateTime(y, mo, d, h, mi, sec);
}
