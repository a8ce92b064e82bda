// The selection bar's and the image tools' entries served by the image modules: the crop dialog, the frame
// title and the gallery.
import { editImageFrameTitle, setImageFrameTitle } from '../cards/image.js';
import { editImageCrop } from '../dialogs/image-crop.js';
import { naturalSize } from '../core/image-crop.js';
import { acquireBannerAsset } from '../core/workspace.js';
import { clipboardHooks } from './block-clipboard.js';
import { selBarHooks } from './selection-bar.js';

// The crop chosen in the dialog, or undefined when it was closed without one.
export function openCropDialog(card) {
  return new Promise((resolve) => {
    editImageCrop(acquireBannerAsset(card.props?.src ?? ''), card.props?.crop ?? '', (value) => resolve(value),
      () => resolve(undefined));
  });
}

async function measure(src) {
  let lease = null;
  try {
    lease = await acquireBannerAsset(src);
    const img = new Image();
    img.src = lease.url;
    await img.decode();
    const size = naturalSize(img);
    return size.w && size.h ? size : undefined;
  } catch {
    return undefined;
  } finally {
    lease?.release();
  }
}

// The gallery's answer in the form the image tools place: files, or a stored image with its size.
export async function chooseGalleryImage({ framed = false } = {}) {
  // The gallery loads on first use: the first page never shows it.
  const { galleryMedia, openImageGallery } = await import('../dialogs/image-gallery.js');
  const answer = await openImageGallery({ framed });
  if (!answer) return null;
  if (answer.files) return { files: answer.files };
  if (!answer.image) return null;
  const src = await galleryMedia(answer.image);
  return { card: { src, assetName: answer.image.name || '', natural: await measure(src) } };
}

export function installMediaActions() {
  selBarHooks.openCropDialog = openCropDialog;
  selBarHooks.editFrameTitle = (card) => editImageFrameTitle(card);
  selBarHooks.removeFrameTitle = (card) => setImageFrameTitle(card, '');
  clipboardHooks.openImageGallery = chooseGalleryImage;
}
