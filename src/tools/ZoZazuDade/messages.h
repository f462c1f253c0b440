// Messages printed by both the front end and the tasks, and the texts of the
// reasons that follow failures on standard error.
#ifndef ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_
#define ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_

namespace zzd {

// "没有指定有效的参数\n" (no valid arguments given), stored as code page 936 bytes on
// every host.
inline constexpr char kNoValidArgumentsMessage[] =
    "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n";

inline constexpr char kUsageHintMessage[] = "Please use -h or --help for usage\n";

// What standard input and output are called, as a path and in messages.
inline constexpr char kStandardStreamName[] = "-";

// Begins every reason line: "zo_zazu_dade: <what>: <reason>".
inline constexpr char kReasonPrefix[] = "zo_zazu_dade: ";

inline constexpr wchar_t kReasonNotPackage[] = L"not a package";
inline constexpr wchar_t kReasonNoSuchEntry[] = L"no such entry";
inline constexpr wchar_t kReasonNoMemory[] = L"not enough memory";
inline constexpr wchar_t kReasonUnknown[] = L"unknown error";
inline constexpr wchar_t kReasonOverPackageLimit[] = L"over the limit of 1 GiB";
inline constexpr wchar_t kReasonStandardInputTooLarge[] =
    L"package is more than 1073741824 bytes, over the limit of 1 GiB";
inline constexpr wchar_t kReasonTerminal[] =
    L"standard output is a terminal; a package is not written to one";
inline constexpr wchar_t kReasonUnsafeName[] =
    L"entry name would lead outside the output directory";
inline constexpr wchar_t kReasonNotDirectory[] = L"exists and is not a directory";
inline constexpr wchar_t kReasonDuplicate[] = L"another entry has the same name";
inline constexpr wchar_t kReasonContentTotal[] =
    L"the files would take the content past 4 GiB - 1 bytes";
inline constexpr wchar_t kReasonNoRelativePath[] =
    L"no path relative to the input directory can be formed";
inline constexpr wchar_t kReasonMissingPaths[] = L"needs both --input and --output";

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_
