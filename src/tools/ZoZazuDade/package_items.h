// Fetching package items for the tasks so that an item of a stored type that is
// neither file nor directory is recognisable as such.
//
// PackageReader leaves PackageItem::is_directory as it was for such an item, so a
// reused item would take the type of the item before it and be extracted or
// listed as that. Each fetch here first sets the flag to kUnknownItemType; the
// tasks then skip an item whose flag is neither 0 nor 1.
#ifndef ZZD_TOOLS_ZOZAZUDADE_PACKAGE_ITEMS_H_
#define ZZD_TOOLS_ZOZAZUDADE_PACKAGE_ITEMS_H_

#include <cstdint>
#include <string>

#include "package/package_reader.h"

namespace zzd {

inline constexpr std::int32_t kUnknownItemType = -1;

inline bool FetchFirstItem(const PackageReader& reader, PackageItem* item) {
  item->is_directory = kUnknownItemType;
  return reader.First(item);
}

inline bool FetchNextItem(const PackageReader& reader, PackageItem* item) {
  item->is_directory = kUnknownItemType;
  return reader.Next(item);
}

inline bool FetchItemByName(const PackageReader& reader, const std::string& name,
                            PackageItem* item) {
  item->is_directory = kUnknownItemType;
  return reader.Find(name, item);
}

}  // namespace zzd

#endif  // ZZD_TOOLS_ZOZAZUDADE_PACKAGE_ITEMS_H_
