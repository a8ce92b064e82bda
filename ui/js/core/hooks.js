// Entry points that a module leaves for a module above it to fill (the page imports one way only). Each set
// is declared here under its name, so that the page can tell which of them nothing has filled.
const declared = new Map();

export function declareHooks(name, fields) {
  declared.set(name, fields);
  return fields;
}

// Every declared set by name.
export function declaredHooks() {
  return new Map(declared);
}
