// An extension module whose description breaks its rules the way modules written elsewhere do: a
// version as a number, parameters as text, an entry without a name; one entry is well formed.
extern "C" __attribute__((visibility("default"))) const char* DescribeActions() {
  return R"([
    {"name": "Numbered", "version": 2, "parameters": [], "answer": {"type": "text", "description": ""}},
    {"name": "Listless", "version": "1.0", "parameters": "page"},
    {"version": "1.0"},
    {"name": "Fine", "version": "1.0", "parameters": [{"name": "page", "type": "text"}],
     "answer": {"type": "text"}}
  ])";
}
