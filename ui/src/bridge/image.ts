import { invoke } from './invoke';

/** An image held by native code, made from the bytes of an encoded image file. */
export class Image {
  constructor(readonly rid: number) {}

  static async fromBytes(bytes: Uint8Array | ArrayBuffer | number[]): Promise<Image> {
    const list = Array.isArray(bytes) ? bytes : Array.from(new Uint8Array(bytes));
    return new Image(await invoke<number>('plugin:image|from_bytes', { bytes: list }));
  }

  close(): Promise<void> {
    return invoke('plugin:resources|close', { rid: this.rid });
  }
}
