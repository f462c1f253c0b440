// The usage text written out in UTF-8, as a UTF-8 terminal must show it; the
// program stores and prints it in code page 936 elsewhere.
#ifndef ZZD_TESTS_TOOLS_ZOZAZUDADE_USAGE_TEXT_UTF8_H_
#define ZZD_TESTS_TOOLS_ZOZAZUDADE_USAGE_TEXT_UTF8_H_

#include <string>

namespace zzd::test_support {

// Holds the complete usage message as a single constant. Adjacent literals are joined with nothing
// between them, so each piece has to bring its own line feed, and a blank line is a piece with
// just "\n"; the text ends with two of these after the last option. The literals carry no u8
// prefix, so the string holds UTF-8 only when the compiler's execution character set is UTF-8.
// Being inline, the constant is one object however many source files include the header.
inline const std::string kUsageTextUtf8 =
    "Usage:   zo_zazu_dade.exe <task> [task option]\n"
    "\n"
    "task:\n"
    "          -c, --pack            将一个目录打包\n"
    "          -e, --extract         将一个包中的内容解压到一个目录下\n"
    "\n"
    "\n"
    "1)打包:\n"
    "    zo_zazu_dade.exe -c  --input=<dir-name> --output=<out-file-name> [--qvlibver=x.x.x.x]\n"
    "          -i, --input=        输入的目录的路径\n"
    "          -o, --output=       输出的包的路径\n"
    "          --qv-libver=        指定qvlib库的版本\n"
    "          --qv-nocrypt        不加密qvlib\n"
    "          --exclude=          排除的路径（正则表达式）\n"
    "          --disable-content-overlap 禁止数据重叠\n"
    "\n"
    "\n"
    "2)解压:\n"
    "    zo_zazu_dade.exe  -e  --input=<file-name> --output=<out-dir-name>\n"
    "          -i, --input=        输入的包的路径\n"
    "          -o, --output=       输出的目录的路径\n"
    "\n"
    "\n"
    "3)列出内容:\n"
    "    zo_zazu_dade.exe  --list  --input=<file-name>\n"
    "          -i, --input=        输入的包的路径\n"
    "\n"
    "\n"
    "3)解压指定文件:\n"
    "    zo_zazu_dade.exe  --extract-file  --input=<file-name> --name=<file-to-extract>\n"
    "          -i, --input=        输入的包的路径\n"
    "          -o, --output=       输出的文件路径\n"
    "          --name=             要解压的文件名\n"
    "\n"
    "\n";

}  // namespace zzd::test_support

#endif  // ZZD_TESTS_TOOLS_ZOZAZUDADE_USAGE_TEXT_UTF8_H_
