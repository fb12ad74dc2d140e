import { invoke, type TrayIcon } from '@/bridge';
import { FRAME_COUNT, FrameImages, fetchTrayImage, framePath, imageFolder, imageKindFor, staticImagePath } from './trayImages';

export const FRAME_INTERVAL_MS = 200;

/**
 * Keeps the tray icon's image on the view shown and the system theme.
 *
 * An icon change spans several native calls, so changes and animation frames overlap.
 * Each change takes a number; whatever an older change still has in flight when a newer
 * one begins sets nothing, so the icon always ends on the latest view.
 */
export class TrayIconView {
  private isDarkTheme = false;
  private latestChange = 0;
  private animationTimer: ReturnType<typeof setInterval> | undefined;
  private readonly frames = new FrameImages();

  constructor(private readonly tray: TrayIcon) {}

  async change(view: string): Promise<void> {
    const change = ++this.latestChange;
    this.stopAnimation();
    let isDarkTheme: boolean;
    try {
      isDarkTheme = await invoke<boolean>('check_is_dark_themed');
    } catch (error) {
      console.error('Error checking the theme:', error);
      return;
    }
    if (!this.isCurrent(change)) return;
    this.isDarkTheme = isDarkTheme;
    const kind = imageKindFor(view);
    if (kind === 'loading') await this.startAnimation(change);
    else await this.setTrayIcon(staticImagePath(imageFolder(isDarkTheme), kind), change);
  }

  private isCurrent(change: number) {
    return change === this.latestChange;
  }

  private async setTrayIcon(path: string, change: number) {
    try {
      const image = await fetchTrayImage(path);
      try {
        if (this.isCurrent(change)) await this.tray.setIcon(image);
      } finally {
        // The icon keeps its own copy.
        await image.close();
      }
    } catch (error) {
      console.error('Error setting static icon:', error);
    }
  }

  private async startAnimation(change: number) {
    let frame = 0;
    let ticks = 0;
    let latestShownTick = -1;
    const showNextFrame = async () => {
      const tick = ticks++;
      const path = framePath(imageFolder(this.isDarkTheme), frame);
      frame = (frame + 1) % FRAME_COUNT;
      try {
        const image = await this.frames.get(path);
        // A frame that comes in after a later one, or after its view has gone, is dropped.
        if (!this.isCurrent(change) || tick < latestShownTick) return;
        latestShownTick = tick;
        await this.tray.setIcon(image);
      } catch (error) {
        console.error('Error setting static icon:', error);
      }
    };
    await showNextFrame();
    if (!this.isCurrent(change)) return;
    this.animationTimer = setInterval(() => void showNextFrame(), FRAME_INTERVAL_MS);
  }

  private stopAnimation() {
    clearInterval(this.animationTimer);
    this.animationTimer = undefined;
  }
}
