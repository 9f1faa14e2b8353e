#pragma once
// Where the objects of a scene text lie, found without parsing it: a city's
// scene is parsed one root object after another (ScenePlanner::compile_file).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace engine {

struct TextPart {
    std::size_t begin = 0;
    std::size_t end = 0;
};

/// The elements of a text of the form {"objects": [A, B, ...]} (any
/// whitespace between the tokens, no other key), one at a time: each is read
/// just before it is parsed, while its bytes are in the cache. Only the text
/// between the elements is checked: a part is checked when it is parsed, and
/// a faulty one has the whole text parsed for its message.
class ObjectList {
public:
    /// Reads up to the list's '['; ok() is false for a text of another form.
    explicit ObjectList(std::string_view text);
    /// The list whose '[' is at `open` inside a part of the text (an
    /// object's "children"); what follows it is not read. After the last
    /// element, end() is just past its ']'.
    ObjectList(std::string_view text, std::size_t open);
    std::size_t end() const { return end_; }
    bool ok() const { return ok_; }
    /// The next element, its own whitespace trimmed: false at the end of the
    /// list, or on a fault (ok() false: an empty element, the text ends first,
    /// anything but "}" and whitespace after the list).
    bool next(TextPart& part);

private:
    bool scan(std::size_t& separator);  // the next comma or ']' of the list
    std::string_view t_;
    bool ok_ = true;
    bool ended_ = false;
    bool nested_ = false;
    std::size_t end_ = 0;
    std::size_t begin_ = 0;  // of the element after the last separator
    std::size_t count_ = 0;  // elements given
    // The scan: the block at `at_` has the separators and brackets of `left_` still to read.
    std::size_t at_ = 0;
    std::uint64_t left_ = 0, opens_ = 0, closes_ = 0;
    std::int64_t depth_ = 0;
    std::uint64_t in_string_ = 0;  // all ones when the block before ended inside a string
    bool escape_next_ = false;     // the block before ended with an unescaped backslash
    bool started_ = false;
};

/// An object of a part whose "children" list is split out: its elements,
/// and the list's place (from its '[' to just past its ']').
struct SplitObject {
    std::size_t list_begin = 0, list_end = 0;
    std::vector<TextPart> children;
};
/// Splits `object` (a part of `text`) around its "children" list when it
/// has exactly one, holding at least one element, no "template" and no key
/// with an escape; false, `out` unspecified, otherwise. As with ObjectList,
/// only the text around the values is checked.
bool split_children(std::string_view text, TextPart object, SplitObject& out);

/// Every element of such a text in order (ObjectList read to its end); nullopt for any other text.
std::optional<std::vector<TextPart>> split_object_list(std::string_view text);

}  // namespace engine
