#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

// One column of the record editor: "name;type;maxlen;nullable;autoincrement;visible;choices;caption".
using ColumnDescriptor = std::string;

// The descriptors of a table's columns in the server's order, with accessors by index. The
// descriptor texts are split at ";" with empty pieces dropped, as they are stored.
class ColumnDescriptorList {
public:
    void Append(const ColumnDescriptor& descriptor) { m_descriptors.push_back(descriptor); }
    size_t Count() const { return m_descriptors.size(); }
    const ColumnDescriptor& At(size_t index) const { return m_descriptors.at(index); }

    // Element of a descriptor; empty when the index or the element does not exist.
    std::string Element(size_t index, size_t element) const;

    std::string GetColumnName(size_t index) const;
    std::string GetColumnType(size_t index) const;
    bool IsNullable(size_t index) const;
    bool IsAutoIncrement(size_t index) const;
    bool IsVisible(size_t index) const;
    bool GetChoices(size_t index, std::vector<std::string>& items) const;
    std::string GetCaption(size_t index) const;

    // Index of the first descriptor whose column name equals the name, compared in lower case; -1
    // when there is none.
    int FindColumn(const std::string& name) const;

private:
    std::vector<ColumnDescriptor> m_descriptors;
};

// Appends the descriptor of one server column, joining the server's description with the column's
// DB_TEXT keys in the language file. The keys are written with their defaults when the caption is
// missing. Blob columns get no descriptor.
void MakeColumnDescriptor(ColumnDescriptorList& list, const std::string& languageFile, const std::string& name,
                          const std::string& type, int maxLength, bool nullable, bool autoIncrement);

namespace textutil {

std::string ToLower(std::string text);
// Whether the text is one of the names.
bool IsOneOf(const std::string& text, std::initializer_list<const char*> names);

} // namespace textutil
