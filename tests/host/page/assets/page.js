// The host tests' page: it asks native code for the next step (a script),
// runs it, and reports the outcome, until it is told there is none.
const ipc = window.__CORVANE_IPC__;
const status = document.getElementById('status');

async function runSteps() {
  for (;;) {
    const step = await ipc.invoke('next_step');
    if (step === null) return;
    let outcome;
    try {
      outcome = { value: await (0, eval)(step) };
    } catch (error) {
      outcome = { error: typeof error === 'string' ? error : String(error) };
    }
    await ipc.invoke('report', outcome);
  }
}

status.textContent = ipc ? 'bridge ready' : 'no bridge';
if (ipc) runSteps().catch((error) => { status.textContent = `failed: ${error}`; });
