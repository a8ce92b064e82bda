// Just enough of a document for modules that show toasts while node's test runner drives them.
class FakeElement {
  constructor(tag) {
    this.tagName = tag.toUpperCase();
    this.children = [];
    this.attributes = {};
    this.className = '';
    this.textContent = '';
    this.parent = null;
    this.dataset = {};
    this.style = {};
    this.classList = { add: (c) => { this.className = `${this.className} ${c}`.trim(); } };
  }
  get isConnected() { return this.parent !== null; }
  setAttribute(name, value) { this.attributes[name] = String(value); }
  addEventListener() {}
  appendChild(child) {
    child.parent = this;
    this.children.push(child);
    if (child.nodeType === 3) this.textContent += child.text;
    return child;
  }
  remove() {
    if (this.parent) this.parent.children = this.parent.children.filter((c) => c !== this);
    this.parent = null;
  }
}
FakeElement.prototype.nodeType = 1;

export function installFakeDocument() {
  const body = new FakeElement('body');
  body.parent = {};
  const byId = (id, node = body) => {
    for (const child of node.children ?? []) {
      if (child.attributes?.id === id) return child;
      const found = byId(id, child);
      if (found) return found;
    }
    return null;
  };
  globalThis.document = {
    body,
    createElement: (tag) => new FakeElement(tag),
    createTextNode: (text) => ({ nodeType: 3, text }),
    getElementById: (id) => byId(id),
  };
  return {
    toasts: () => (byId('toasts')?.children ?? []).map((el) => ({ kind: el.className, text: el.textContent })),
    remove: () => delete globalThis.document,
  };
}
