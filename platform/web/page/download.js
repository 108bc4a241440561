// SPDX-License-Identifier: GPL-2.0-or-later
// The page's downloads: a Blob saved under a name, for the keeping buttons (keep.js) and the GIF and video
// makers (gif/save-gif.js) alike.

// @ts-check

/** @param {Blob} blob @param {string} name */
export function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  // The browser reads the file from the link after the click returns: the address is freed only later.
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  return blob;
}
