/* Answers the word that the host put into the mailbox with its complement and exits
   with the word's low byte: the host reads the answer back, or marks the word with a
   memory error and sees the load trap. */
#define MAILBOX ((volatile unsigned int *)0x40400000)

int main(void)
{
    unsigned int word = MAILBOX[1];
    MAILBOX[0] = ~word;
    return (int)(word & 0xff);
}
