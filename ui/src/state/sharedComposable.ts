/** Makes a composable that creates its state on first use and hands everyone that one. */
export function sharedComposable<T>(create: () => T): () => T {
  let instance: { value: T } | undefined;
  return () => (instance ??= { value: create() }).value;
}
