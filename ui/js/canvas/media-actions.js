// The selection bar's, the image tools' and the quote card's entries served by the image modules: the crop
// dialog, the frame title and the gallery.
import { editImageFrameTitle, setImageFrameTitle } from '../cards/image.js';
import { textCardHooks } from '../cards/text.js';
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

// The gallery's quote-icon answer in the form the quote card applies. A library image becomes a media reference
// only when the card stores it, so a failure there is reported as the icon's.
export async function chooseQuoteIcon({ emoji = '', hasIcon = false } = {}) {
  const { galleryMedia, openImageGallery } = await import('../dialogs/image-gallery.js');
  const answer = await openImageGallery({ quoteIcon: { emoji, hasIcon } });
  if (answer?.clear) return { remove: true };
  if (answer?.emoji) return { emoji: answer.emoji };
  if (answer?.files?.length) return { file: answer.files[0] };
  if (answer?.image) return { media: () => galleryMedia(answer.image) };
  return null;
}

export function installMediaActions() {
  selBarHooks.openCropDialog = openCropDialog;
  selBarHooks.editFrameTitle = (card) => editImageFrameTitle(card);
  selBarHooks.removeFrameTitle = (card) => setImageFrameTitle(card, '');
  clipboardHooks.openImageGallery = chooseGalleryImage;
  textCardHooks.chooseQuoteIcon = chooseQuoteIcon;
}
