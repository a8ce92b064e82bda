// Elements with children, attributes, values and listeners: what the settings panels use, installed as the
// document node's test runner drives them with.
export class PanelNode {
  constructor(tag) {
    this.tagName = tag.toUpperCase();
    this.children = [];
    this.attributes = {};
    this.listeners = {};
    this.dataset = {};
    this.style = {};
    this.className = '';
    this.value = '';
    this.checked = false;
    this.disabled = false;
    this.hidden = false;
  }
  get textContent() { return this.children.map((c) => (c.nodeType === 3 ? c.text : c.textContent)).join(''); }
  set textContent(text) { this.children = [{ nodeType: 3, text: String(text) }]; }
  setAttribute(name, value) {
    if (name === 'hidden') this.hidden = true;
    else this.attributes[name] = String(value);
  }
  getAttribute(name) { return this.attributes[name] ?? null; }
  appendChild(child) { this.children.push(child); return child; }
  append(...children) { for (const c of children) this.appendChild(c); }
  replaceChildren(...children) { this.children = children; }
  addEventListener(type, fn) { (this.listeners[type] ??= []).push(fn); }
  async fire(type) { for (const fn of this.listeners[type] ?? []) await fn({ type, target: this }); }
  click() { return this.fire('click'); }
  all() { return [this, ...this.children.filter((c) => c.nodeType === 1).flatMap((c) => c.all())]; }
  querySelectorAll(selector) { return this.all().slice(1).filter((el) => el.tagName === selector.toUpperCase()); }
}
PanelNode.prototype.nodeType = 1;

export function installPanelDocument() {
  globalThis.document = { createElement: (tag) => new PanelNode(tag), createTextNode: (text) => ({ nodeType: 3, text }) };
}
