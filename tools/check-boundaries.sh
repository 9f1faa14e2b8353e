#!/usr/bin/env bash
# Module boundaries a compiler cannot see (the system's include folder holds
# every library's headers): the engine's public headers name no JSON library,
# and the includes inside ads/ run one way, with no circle.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
status=0

if found=$(grep -rlE 'nlohmann|simdjson' "$root/engine/include"); then
    echo "engine public headers name a JSON library:"
    echo "$found"
    status=1
fi

# One node per ads module (a header and the source of the same name), one edge
# per include. Logs, the one log function everything writes through, reads the
# configuration's log level: it stands beside the layers, not in them.
edges=$(cd "$root/ads" && grep -rHo '#include "ads/[a-z_/]*\.h"' include src |
    sed -E 's#^(include/ads/|src/)([a-z_/]+)\.(h|cpp):\#include "ads/([a-z_/]+)\.h"#\2 \4#' |
    awk '$1 != $2 && $1 != "logs" && $2 != "logs"' | sort -u)
if ! loop=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null); then
    echo "the includes inside ads/ form a circle:"
    echo "$loop"
    status=1
fi

[ "$status" -eq 0 ] && echo "module boundaries hold"
exit "$status"
