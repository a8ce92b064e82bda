// One page code call per worker: {code} reads a code, {origin, files} encodes a bundle; one answer, then
// the page terminates it. Media bytes go back by transfer.
import { encodeBundle, readBundle } from './page-code.js';

globalThis.onmessage = async ({ data }) => {
  try {
    if (data && 'code' in data) {
      const result = await readBundle(data.code);
      const transfer = [...result.files.values()].filter((entry) => entry.kind === 'media').map((entry) => entry.bytes.buffer);
      globalThis.postMessage({ result }, transfer);
    } else {
      globalThis.postMessage({ result: await encodeBundle(data?.origin, data?.files) });
    }
  } catch (error) {
    globalThis.postMessage({ error: error?.message ?? String(error) });
  }
};
