// Messages printed by both the front end and the tasks.
#ifndef ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_
#define ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_

namespace zzd {

// "没有指定有效的参数\n" (no valid arguments given), stored as code page 936 bytes on
// every host.
inline constexpr char kNoValidArgumentsMessage[] =
    "\xc3\xbb\xd3\xd0\xd6\xb8\xb6\xa8\xd3\xd0\xd0\xa7\xb5\xc4\xb2\xce\xca\xfd\n";

inline constexpr char kUsageHintMessage[] = "Please use -h or --help for usage\n";

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_MESSAGES_H_
