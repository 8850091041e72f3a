#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "host/shell/context.h"
#include "host/shell/ipc.h"

namespace shell {

// Finds the embedded file that answers a request path, trying the fallbacks in order; every
// miss is reported to `log_miss` with the path and the fallback tried next.
std::optional<std::string> resolve_asset(
    const std::map<std::string, EmbeddedAsset>& assets, std::string_view request_path,
    const std::function<void(std::string_view missed, std::string_view next)>& log_miss);

Result<Bytes> decompress_asset(const EmbeddedAsset& asset);

std::string content_type_for(std::string_view path);

}  // namespace shell
