// A PNG of a graph canvas.
export function graphPng(canvas) {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new Error('Não foi possível gerar o PNG.'));
    try {
      canvas.toBlob((blob) => (blob && blob.size ? resolve(blob) : fail()), 'image/png');
    } catch {
      fail();
    }
  });
}
