// The graph's JSON text, written by hand: the keys keep their fixed order (a JSON object type would sort
// them) and every number is the shortest text that reads back to the same value.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "vusk/graph/graph.hpp"

namespace vusk {

namespace {

// Writes text as a quoted JSON string. `plain` marks the start of the run of bytes not yet
// written, so each run of unescaped bytes is copied in one append. For "a\"b" it appends a, then
// \", then the tail b.
void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cast to unsigned so bytes above 0x7f, such as UTF-8 sequences, are not negative; they pass
    // through unchanged.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out.append(escaped);
      }
    }
  }
  // Flushes the run after the last escape, or the whole text when nothing needed one.
  out.append(text.substr(plain));
  out.push_back('"');
}

// Integers and finite floats go through to_chars with no precision given. NaN and the infinities
// have no JSON form, so they are written as null, and 64 bytes hold any double's text.
template <class Number>
void append_number(std::string& out, Number value) {
  if constexpr (std::is_floating_point_v<Number>) {
    if (!std::isfinite(value)) {
      out.append("null");
      return;
    }
  }
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// Always starts with a comma, so it needs an earlier member in the same object. The key is not
// escaped, so it must be a plain literal.
template <class Number>
void append_field(std::string& out, std::string_view key, Number value) {
  out.append(",\"").append(key).append("\":");
  append_number(out, value);
}

void append_text_field(std::string& out, std::string_view key, std::string_view value) {
  out.append(",\"").append(key).append("\":");
  append_string(out, value);
}

// "kind" comes first so that every later field can lead with its comma. Optional fields are left
// out entirely when empty rather than written as null.
void append_node(std::string& out, const GraphNode& node) {
  out.append(node.kind == GraphNodeKind::Folder ? "{\"kind\":\"folder\"" : "{\"kind\":\"object\"");
  append_text_field(out, "label", node.label);
  out.append(",\"path\":[");
  for (std::size_t i = 0; i < node.path.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_string(out, node.path[i]);
  }
  out.push_back(']');
  if (node.card_id) append_text_field(out, "cardId", *node.card_id);
  if (node.card_type) append_text_field(out, "cardType", *node.card_type);
  if (node.created) append_text_field(out, "created", *node.created);
  append_field(out, "cluster", node.cluster);
  if (node.orbit_parent) append_field(out, "orbitParent", *node.orbit_parent);
  append_field(out, "radius", node.radius);
  append_field(out, "x", node.x);
  append_field(out, "y", node.y);
  out.push_back('}');
}

}  // namespace

// The reserve is a size guess per node, edge and position; the string still grows past it. Nodes
// and edges are always written, while spatialPositions and overviewEdges appear only when they are
// set.
std::string graph_json(const WorkspaceGraph& graph) {
  std::string out;
  out.reserve(64 + graph.nodes.size() * 128 + graph.edges.size() * 48 +
              (graph.spatial_positions ? graph.spatial_positions->size() * 32 : 0));
  out.append("{\"nodes\":[");
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_node(out, graph.nodes[i]);
  }
  out.append("],\"edges\":[");
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const GraphEdge& edge = graph.edges[i];
    if (i > 0) out.push_back(',');
    out.append("{\"source\":");
    // The first member of an edge object takes no comma, so it is written with append_number
    // rather than append_field.
    append_number(out, edge.source);
    append_field(out, "target", edge.target);
    // Every edge kind other than Folder is written as "reference".
    out.append(edge.kind == GraphEdgeKind::Folder ? ",\"kind\":\"folder\"}" : ",\"kind\":\"reference\"}");
  }
  out.push_back(']');
  if (graph.spatial_positions) {
    out.append(",\"spatialPositions\":[");
    for (std::size_t i = 0; i < graph.spatial_positions->size(); ++i) {
      // Each position is written as a three-element array [x, y, z].
      const auto& [x, y, z] = (*graph.spatial_positions)[i];
      if (i > 0) out.push_back(',');
      out.push_back('[');
      append_number(out, x);
      out.push_back(',');
      append_number(out, y);
      out.push_back(',');
      append_number(out, z);
      out.push_back(']');
    }
    out.push_back(']');
  }
  if (graph.overview_edges) {
    out.append(",\"overviewEdges\":[");
    for (std::size_t i = 0; i < graph.overview_edges->size(); ++i) {
      if (i > 0) out.push_back(',');
      append_number(out, (*graph.overview_edges)[i]);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

}  // namespace vusk
