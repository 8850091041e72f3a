#pragma once

#include <map>
#include <string>
#include <vector>

#include "host/shell/context.h"

// The page's files as the build compressed them into the program (generated source).
namespace embedded_assets {

std::map<std::string, shell::EmbeddedAsset> files();
std::vector<std::string> script_hashes();

}  // namespace embedded_assets
