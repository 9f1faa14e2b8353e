#pragma once
// Where the objects of a scene text lie, found without parsing it: a city's
// scene is parsed one root object after another (ScenePlanner::compile_file).
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

struct TextPart {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// The byte ranges of the elements of a text of the form {"objects": [A, B, ...]}
/// (any whitespace between the tokens, no other key), in order, their own
/// whitespace trimmed; nullopt for any other text or an empty element. Only
/// the text between the elements is checked: a part is checked when it is
/// parsed, and a faulty one has the whole text parsed for its message.
std::optional<std::vector<TextPart>> split_object_list(std::string_view text);

}  // namespace engine
