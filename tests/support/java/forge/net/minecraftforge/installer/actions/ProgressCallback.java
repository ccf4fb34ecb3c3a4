package net.minecraftforge.installer.actions;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;

/** Where an install reports its steps. */
public interface ProgressCallback {
  void message(String message);

  static ProgressCallback withOutputs(OutputStream... streams) {
    return message -> {
      for (OutputStream stream : streams) {
        try {
          stream.write((message + "\n").getBytes(StandardCharsets.UTF_8));
          stream.flush();
        } catch (IOException e) {
          throw new RuntimeException(e);
        }
      }
    };
  }
}
