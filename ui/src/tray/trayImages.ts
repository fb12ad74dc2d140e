import { Image } from '@/bridge';
import { ComponentName } from '@/state/types';

// The images are files of the page (public/assets/velmora-logo, drawn at build time).
const IMAGE_ROOT = '/assets/velmora-logo';
export const FRAME_COUNT = 12;

export type TrayImageKind = 'plain' | 'pending' | 'loading';

// A Map, so that a view name such as `constructor` finds nothing that objects inherit.
const kindByView: ReadonlyMap<string, TrayImageKind> = new Map<string, TrayImageKind>([
  [ComponentName.RestartRequired, 'pending'],
  [ComponentName.InstallUpdates, 'pending'],
  [ComponentName.SomethingFailed, 'pending'],
  [ComponentName.RestartInitiated, 'loading'],
  [ComponentName.InstallStarted, 'loading'],
]);

export function imageKindFor(view: string): TrayImageKind {
  return kindByView.get(view) ?? 'plain';
}

// Light themes get dark glyphs and dark themes light ones.
export function imageFolder(isDarkTheme: boolean): string {
  return `${IMAGE_ROOT}/${isDarkTheme ? 'dark-mode' : 'light-mode'}`;
}

export const staticImagePath = (folder: string, kind: Exclude<TrayImageKind, 'loading'>) =>
  `${folder}/${kind === 'pending' ? 'vl-logo-pending.png' : 'vl-logo.png'}`;

export const framePath = (folder: string, frame: number) => `${folder}/loading/vl-logo-loading-${frame}.png`;

/** Makes a native image from a file of the page. */
export async function fetchTrayImage(path: string): Promise<Image> {
  try {
    const response = await fetch(path);
    if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`);
    return await Image.fromBytes(await response.arrayBuffer());
  } catch (error) {
    console.error('Error fetching image:', error);
    throw new Error('Failed to fetch image');
  }
}

/**
 * The animation's frames, made once per path and kept for the life of the page: an
 * animation may run until the machine restarts, so nothing may be made per frame.
 * A frame that failed is tried again the next time it is due.
 */
export class FrameImages {
  private readonly images = new Map<string, Promise<Image>>();

  get(path: string): Promise<Image> {
    let image = this.images.get(path);
    if (!image) {
      const made = fetchTrayImage(path);
      made.catch(() => {
        if (this.images.get(path) === made) this.images.delete(path);
      });
      this.images.set(path, made);
      image = made;
    }
    return image;
  }
}
